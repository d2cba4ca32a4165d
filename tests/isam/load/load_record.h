// SPDX-License-Identifier: MIT
// The records of the load test. A record's whole content follows from its id and version,
// so that a check needs nothing but the two numbers; a checksum over the rest shows a torn
// record.
//
// Layout: id (unsigned 32-bit, key 0: unique), group (signed 16-bit, key 1: shared by many
// records and changed by most updates, so that updates move a key), version (32-bit),
// length (16-bit), checksum (32-bit), then payload bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "isam/isam.h"

namespace load {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kRecordHead = 16;
constexpr uint16_t kFixedLength = 96;
constexpr uint16_t kReadBufferSize = ISAM_RECORD_LIMIT;  // takes any record

// Ids: the writer's slot in the top byte, its running number below.
constexpr uint32_t make_id(int slot, uint32_t number) {
    return static_cast<uint32_t>(slot) << 24 | (number & 0xFFFFFFu);
}
constexpr int slot_of(uint32_t id) {
    return static_cast<int>(id >> 24);
}

IsamDef record_def(const char *name, uint16_t reclen, uint16_t maxrec);

// The length of every version of record `id`: `reclen`, or a length of its own.
uint16_t record_length(uint32_t id, uint16_t reclen);
Bytes make_record(uint32_t id, uint32_t version, uint16_t reclen);

struct RecordFields {
    uint32_t id;
    int16_t group;
    uint32_t version;
};
RecordFields fields_of(const uint8_t *record);

// Whether `length` bytes hold a whole record: its length field and checksum agree.
bool record_intact(const uint8_t *record, uint16_t length);

}  // namespace load
