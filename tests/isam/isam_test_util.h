// SPDX-License-Identifier: MIT
// Shared helpers of the record file library's tests: a temporary working directory per
// test, byte-level builders for hand-made files (independent of the library's encoder),
// and a small record layout with three keys.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "isam/isam.h"
#include "tests/support/temp_dir_test.h"

namespace isamtest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// --- little-endian fields, written and read by hand ---

inline void put16(Bytes &b, size_t at, uint16_t v) {
    b.at(at) = static_cast<uint8_t>(v & 0xFF);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

inline void put32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

inline uint16_t get16(const Bytes &b, size_t at) {
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

inline uint32_t get32(const Bytes &b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | b.at(at + i);
    return v;
}

inline void append(Bytes &to, const Bytes &more) {
    to.insert(to.end(), more.begin(), more.end());
}

// --- files ---

inline Bytes read_file(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path &p, const Bytes &b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

// --- hand-built record files ---

// Header field offsets, and offsets within a key slot.
constexpr size_t kStream = 4, kName = 8, kReclen = 30, kMaxrec = 32, kNrec = 34, kDirty = 36;
constexpr size_t kFreehead = 38, kEod = 42, kNkeys = 46, kKeys = 48, kSlot = 16;
constexpr size_t kKattr = 4, kKtype = 6, kKoffset = 8, kKlen = 10, kPos = 12, kCurlen = 14;

struct KeyFields {
    uint16_t kattr, ktype, koffset, klen;
};

struct HeaderFields {
    std::string magic = "isam";
    uint16_t reclen = 0, maxrec = 10, nrec = 0, dirty = 0;
    uint32_t freehead = 0, eod = 208;
    std::vector<KeyFields> keys;
    int nkeys = -1;  // -1: keys.size()
};

inline Bytes header_bytes(const HeaderFields &h) {
    Bytes b(208, 0);
    std::memcpy(b.data(), h.magic.data(), std::min<size_t>(4, h.magic.size()));
    put16(b, kReclen, h.reclen);
    put16(b, kMaxrec, h.maxrec);
    put16(b, kNrec, h.nrec);
    put16(b, kDirty, h.dirty);
    put32(b, kFreehead, h.freehead);
    put32(b, kEod, h.eod);
    put16(b, kNkeys, static_cast<uint16_t>(h.nkeys < 0 ? h.keys.size() : h.nkeys));
    for (size_t k = 0; k < h.keys.size() && k < 10; ++k) {
        size_t slot = kKeys + kSlot * k;
        put16(b, slot + kKattr, h.keys[k].kattr);
        put16(b, slot + kKtype, h.keys[k].ktype);
        put16(b, slot + kKoffset, h.keys[k].koffset);
        put16(b, slot + kKlen, h.keys[k].klen);
    }
    return b;
}

inline Bytes frame_bytes(uint32_t link, const Bytes &data) {
    Bytes b(8, 0);
    put32(b, 0, link);
    put32(b, 4, static_cast<uint32_t>(data.size()));
    append(b, data);
    return b;
}

inline Bytes entry_bytes(const Bytes &key, uint32_t record) {
    Bytes b = key;
    b.resize(key.size() + 4);
    put32(b, key.size(), record);
    return b;
}

// --- the test records: id (signed 16-bit) at 0, name (text of 8) at 2, n (unsigned) at 10 ---

constexpr uint16_t kRowSize = 12;

inline Bytes row(int16_t id, const char *name, uint16_t n = 0) {
    Bytes b(kRowSize, 0);
    put16(b, 0, static_cast<uint16_t>(id));
    std::strncpy(reinterpret_cast<char *>(b.data() + 2), name, 8);
    put16(b, 10, n);
    return b;
}

// Makes a child with `make_child` (fork() or the like) that inserts row `id` through the
// parent's handle and closes it; true when the child was refused (11), as a child must be.
inline bool child_is_refused_a_write(IsamFile *f, pid_t (*make_child)(), int16_t id) {
    pid_t pid = make_child();
    if (pid < 0) return false;
    if (pid == 0) {
        Bytes r = row(id, "child", id);
        isam_access(f, r.data(), kRowSize, 0, ISAM_INSERT);
        bool refused = isam_status == ISAM_UNSPECIFIED;
        isam_close(f);
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline int16_t row_id(const Bytes &b) {
    return static_cast<int16_t>(get16(b, 0));
}

// Three keys over a row: 0 signed id, 1 name without case, 2 unsigned n.
inline IsamDef row_def(const char *name, uint16_t reclen = kRowSize, uint16_t maxrec = 20) {
    IsamDef d{};
    d.name = name;
    d.reclen = reclen;
    d.maxrec = maxrec;
    d.nkeys = 3;
    d.keys[0] = {0x11, ISAM_KEY_SIGNED, 0, 2};
    d.keys[1] = {0x22, ISAM_KEY_NOCASE, 2, 8};
    d.keys[2] = {0x33, ISAM_KEY_UNSIGNED, 10, 2};
    return d;
}

// --- fixtures ---

// Each test runs in a fresh directory of its own, the current directory while it runs.
using quelma_test::TempDirTest;

// A record file of rows named "rows" with a handle that is closed after the test.
class RowFileTest : public TempDirTest {
   protected:
    void TearDown() override {
        if (f.stream) isam_close(&f);
        TempDirTest::TearDown();
    }

    void create_open(uint16_t reclen = kRowSize, uint16_t maxrec = 20) {
        IsamDef d = row_def("rows", reclen, maxrec);
        isam_create(&d);
        ASSERT_EQ(isam_status, ISAM_OKAY);
        isam_open(&f, "rows");
        ASSERT_EQ(isam_status, ISAM_OKAY);
    }

    void insert(const Bytes &r) {
        Bytes copy = r;
        isam_access(&f, copy.data(), static_cast<uint16_t>(copy.size()), 0, ISAM_INSERT);
        ASSERT_EQ(isam_status, ISAM_OKAY);
    }

    // Creates the file with one row of `text` for each id (the row's number is the id) and
    // closes it.
    void write_rows(std::initializer_list<int16_t> ids, const char *text) {
        create_open();
        for (int16_t id : ids)
            insert(row(id, text, static_cast<uint16_t>(id)));
        ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    }

    // Reads with a mode under a key into a fresh buffer; returns the buffer.
    Bytes access(int16_t key, int16_t mode, Bytes buf = Bytes(kRowSize, 0)) {
        isam_access(&f, buf.data(), static_cast<uint16_t>(buf.size()), key, mode);
        return buf;
    }

    // Ids of every record in the key's order, by a forward scan.
    std::vector<int> scan(int16_t key) {
        std::vector<int> ids;
        Bytes b = access(key, ISAM_FIRST);
        while (isam_status == ISAM_OKAY) {
            ids.push_back(row_id(b));
            b = access(key, ISAM_NEXT);
        }
        EXPECT_TRUE(ids.empty() ? isam_status == ISAM_FILE_EMPTY : isam_status == ISAM_END_OF_FILE);
        return ids;
    }

    IsamFile f{};
};

}  // namespace isamtest
