// SPDX-License-Identifier: MIT
#include "tests/isam/load/load_record.h"

#include <cstring>

#include "tests/support/record_words.h"

namespace load {
namespace {

// The head is packed: id in bytes 0 to 3, group 4 to 5, version 6 to 9, length 10 to 11, checksum
// 12 to 15, so the payload starts at kRecordHead, 16.
constexpr uint16_t kGroupAt = 4, kVersionAt = 6, kLengthAt = 10, kChecksumAt = 12;

using quelma_test::get16;
using quelma_test::get32;
using quelma_test::mix;
using quelma_test::put16;
using quelma_test::put32;

uint32_t checksum(const uint8_t *record, uint16_t length) {
    return quelma_test::checksum_without(record, length, kChecksumAt);
}

}  // namespace

IsamDef record_def(const char *name, uint16_t reclen, uint16_t maxrec) {
    IsamDef d{};
    d.name = name;
    d.reclen = reclen;
    d.maxrec = maxrec;
    d.nkeys = 2;
    d.keys[0] = {0, ISAM_KEY_UNSIGNED, 0, 4};
    d.keys[1] = {0, ISAM_KEY_SIGNED, kGroupAt, 2};
    return d;
}

// Most records are short; one in eight is longer than a memory page, so that its writes
// can be torn across pages.
uint16_t record_length(uint32_t id, uint16_t reclen) {
    if (reclen) return reclen;
    uint32_t h = mix(id ^ 0x9e3779b9u);
    // The length depends on the id alone, so an update never changes it: h = 16 gives 4116 bytes,
    // h = 17 gives 33.
    return static_cast<uint16_t>(h % 8 == 0 ? 4100 + h % 3000 : kRecordHead + h % 300);
}

Bytes make_record(uint32_t id, uint32_t version, uint16_t reclen) {
    uint16_t length = record_length(id, reclen);
    Bytes r(length);
    uint32_t seed = mix(id * 31 + version);
    // The head is written unchecked, so a nonzero reclen must be at least kRecordHead.
    put32(&r[0], id);
    put16(&r[kGroupAt], static_cast<uint16_t>(seed % 16));
    put32(&r[kVersionAt], version);
    put16(&r[kLengthAt], length);
    for (uint16_t i = kRecordHead; i < length; ++i)
        r[i] = static_cast<uint8_t>(mix(seed + i));
    // Comes last, because the sum is taken over the finished fields and payload.
    put32(&r[kChecksumAt], checksum(r.data(), length));
    return r;
}

RecordFields fields_of(const uint8_t *record) {
    return {get32(record), static_cast<int16_t>(get16(record + kGroupAt)),
            get32(record + kVersionAt)};
}

bool record_intact(const uint8_t *record, uint16_t length) {
    // The length test comes first so that a shorter record's head is never read.
    return length >= kRecordHead && get16(record + kLengthAt) == length &&
           get32(record + kChecksumAt) == checksum(record, length);
}

}  // namespace load
