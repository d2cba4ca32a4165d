#include "tests/folidex/page_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "isam/isam.h"

namespace folidex_test {
namespace {

void put16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void append32(Bytes &out, uint32_t v) {
    uint8_t b[4];
    put32(b, v);
    out.insert(out.end(), b, b + 4);
}

Bytes header(const HandFile &file, uint32_t eod) {
    Bytes h(ISAM_HEADER_SIZE, 0);
    std::copy(file.magic.begin(), file.magic.begin() + 4, h.begin());
    put16(&h[30], file.reclen);
    put16(&h[32], file.maxrec);
    put16(&h[34], static_cast<uint16_t>(file.records.size()));
    put16(&h[36], file.dirty);
    put32(&h[42], eod);
    put16(&h[46], static_cast<uint16_t>(file.keys.size()));
    for (size_t k = 0; k < file.keys.size(); ++k) {
        uint8_t *slot = &h[48 + 16 * k];
        put16(slot + 6, file.keys[k].ktype);
        put16(slot + 8, file.keys[k].koffset);
        put16(slot + 10, file.keys[k].klen);
    }
    return h;
}

// The entries of one key: its bytes of each record (zeros past a short record's end)
// and the record's frame offset.
Bytes entries(const HandFile &file, size_t key, const std::vector<uint32_t> &offsets) {
    const KeySlot &slot = file.keys[key];
    Bytes out;
    for (size_t r = 0; r < file.records.size(); ++r) {
        const Bytes &rec = file.records[r];
        for (size_t i = slot.koffset; i < size_t{slot.koffset} + slot.klen; ++i) {
            out.push_back(i < rec.size() ? rec[i] : 0);
        }
        append32(out, offsets[r]);
    }
    return out;
}

void write_file(const char *name, const Bytes &bytes) {
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

Bytes page_bytes(const Page &p, size_t content) {
    Bytes r(14 + content);
    r[0] = p.hostid;
    put32(&r[1], static_cast<uint32_t>(p.page));
    r[5] = static_cast<uint8_t>(p.frame);
    put32(&r[6], p.lastaccess);
    put16(&r[10], static_cast<uint16_t>(p.pagever));
    put16(&r[12], static_cast<uint16_t>(p.inclver));
    for (size_t i = 14; i < r.size(); ++i)
        r[i] = static_cast<uint8_t>('A' + i % 26);
    return r;
}

void write_hand_file(const HandFile &file) {
    Bytes frames;
    std::vector<uint32_t> offsets;
    for (const Bytes &rec : file.records) {
        offsets.push_back(static_cast<uint32_t>(ISAM_HEADER_SIZE + frames.size()));
        append32(frames, ISAM_LIVE);
        append32(frames, static_cast<uint32_t>(rec.size()));
        frames.insert(frames.end(), rec.begin(), rec.end());
    }
    Bytes data = header(file, static_cast<uint32_t>(ISAM_HEADER_SIZE + frames.size()));
    data.insert(data.end(), frames.begin(), frames.end());
    Bytes index;
    for (size_t k = 0; k < file.keys.size(); ++k) {
        Bytes e = entries(file, k, offsets);
        index.insert(index.end(), e.begin(), e.end());
    }
    std::filesystem::create_directories("KOMDAT");
    write_file(kDataFile, data);
    write_file(kIndexFile, index);
}

void write_library_file(const std::vector<Bytes> &records, uint16_t nkeys, uint16_t maxrec) {
    std::filesystem::create_directories("KOMDAT");
    IsamDef def{};
    def.name = "KOMDAT\\ocspages";
    def.maxrec = maxrec;
    def.nkeys = nkeys;
    def.keys[0] = {0, kPageKey.ktype, kPageKey.koffset, kPageKey.klen};
    def.keys[1] = {0, kAccessKey.ktype, kAccessKey.koffset, kAccessKey.klen};
    isam_create(&def);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    IsamFile f{};
    isam_open(&f, def.name);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    for (const Bytes &rec : records) {
        Bytes copy = rec;
        isam_access(&f, copy.data(), static_cast<uint16_t>(copy.size()), 0, ISAM_INSERT);
        EXPECT_EQ(isam_status, ISAM_OKAY);
    }
    EXPECT_EQ(isam_close(&f), ISAM_OKAY);
}

}  // namespace folidex_test
