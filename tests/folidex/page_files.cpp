// SPDX-License-Identifier: MIT
#include "tests/folidex/page_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "isam/coding.h"
#include "isam/isam.h"

namespace folidex_test {
namespace {

using isam::encode_fixed16;
using isam::encode_fixed32;

void append32(Bytes &out, uint32_t v) {
    uint8_t b[4];
    encode_fixed32(b, v);
    out.insert(out.end(), b, b + 4);
}

// Bytes not set here stay zero. `magic` needs at least four characters, as four are copied
// whatever its length, and `eod` is the file offset just behind the last frame.
Bytes header(const HandFile &file, uint32_t eod) {
    Bytes h(ISAM_HEADER_SIZE, 0);
    std::copy(file.magic.begin(), file.magic.begin() + 4, h.begin());
    encode_fixed16(&h[30], file.reclen);
    encode_fixed16(&h[32], file.maxrec);
    // Sixteen bits hold the count, so a file can state at most 65535 records.
    encode_fixed16(&h[34], static_cast<uint16_t>(file.records.size()));
    encode_fixed16(&h[36], file.dirty);
    encode_fixed32(&h[42], eod);
    encode_fixed16(&h[46], static_cast<uint16_t>(file.keys.size()));
    for (size_t k = 0; k < file.keys.size(); ++k) {
        // Key slots are 16 bytes each from offset 48: key 1 starts at 64 and has its type at 70.
        // The first six bytes of a slot stay zero.
        uint8_t *slot = &h[48 + 16 * k];
        encode_fixed16(slot + 6, file.keys[k].ktype);
        encode_fixed16(slot + 8, file.keys[k].koffset);
        encode_fixed16(slot + 10, file.keys[k].klen);
    }
    return h;
}

// The entries of one key: its bytes of each record (zeros past a short record's end)
// and the record's frame offset.
Bytes entries(const HandFile &file, size_t key, const std::vector<uint32_t> &offsets) {
    const IsamKeyDef &slot = file.keys[key];
    Bytes out;
    for (size_t r = 0; r < file.records.size(); ++r) {
        const Bytes &rec = file.records[r];
        // For a six-byte record, a key at offset 6 with length 4 gives four zeros, so every entry
        // of a key has the same size, klen + 4.
        for (size_t i = slot.koffset; i < size_t{slot.koffset} + slot.klen; ++i) {
            out.push_back(i < rec.size() ? rec[i] : 0);
        }
        append32(out, offsets[r]);
    }
    return out;
}

void write_file(const char *name, const Bytes &bytes) {
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    // Opening it cuts off any older content.
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

Bytes page_bytes(const folidex::PageRecord &p, size_t content) {
    Bytes r(folidex::kPageFieldBytes + content);
    folidex::encode_page_record(p, r.data());
    // The letters follow the position in the record: with 14 field bytes the text starts at 'O'
    // and goes back to 'A' after 'Z'.
    for (size_t i = folidex::kPageFieldBytes; i < r.size(); ++i)
        r[i] = static_cast<uint8_t>('A' + i % 26);
    return r;
}

void write_hand_file(const HandFile &file) {
    Bytes frames;
    std::vector<uint32_t> offsets;
    for (const Bytes &rec : file.records) {
        // Taken before the frame is appended, so it points at the frame's mark and not at the
        // record. After a 14-byte record the next offset is 22 higher: two four-byte words and the
        // record.
        offsets.push_back(static_cast<uint32_t>(ISAM_HEADER_SIZE + frames.size()));
        append32(frames, ISAM_LIVE);
        append32(frames, static_cast<uint32_t>(rec.size()));
        frames.insert(frames.end(), rec.begin(), rec.end());
    }
    // The header is built after the frames because it needs their total size.
    Bytes data = header(file, static_cast<uint32_t>(ISAM_HEADER_SIZE + frames.size()));
    data.insert(data.end(), frames.begin(), frames.end());
    Bytes index;
    for (size_t k = 0; k < file.keys.size(); ++k) {
        Bytes e = entries(file, k, offsets);
        index.insert(index.end(), e.begin(), e.end());
    }
    std::filesystem::create_directories(folidex::kPageFolder);
    write_file(kPageDataFile, data);
    write_file(kPageIndexFile, index);
}

// A failed ASSERT returns from this helper only; the calling test runs on.
void write_library_file(const std::vector<Bytes> &records, uint16_t nkeys, uint16_t maxrec) {
    std::filesystem::create_directories(folidex::kPageFolder);
    IsamDef def = folidex::page_file_def(maxrec, nkeys);
    isam_create(&def);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    IsamFile f{};
    isam_open(&f, def.name);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    for (const Bytes &rec : records) {
        // isam_access takes a pointer it may write through, so it gets a copy and not the caller's
        // constant record.
        Bytes copy = rec;
        isam_access(&f, copy.data(), static_cast<uint16_t>(copy.size()), 0, ISAM_INSERT);
        EXPECT_EQ(isam_status, ISAM_OKAY);
    }
    // Inserts live in the log until a checkpoint; closing makes one, which leaves the file clean
    // for the program under test.
    EXPECT_EQ(isam_close(&f), ISAM_OKAY);
}

}  // namespace folidex_test
