// SPDX-License-Identifier: MIT
// Helpers of the durability tests, on top of the library tests' byte-level builders and
// temporary directory fixture: the test records with four keys, the key order rules
// written out independently of the library, and a check of a file's whole contents.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../isam_test_util.h"
#include "isam/isam.h"

namespace durable {

// The byte-level builders and the temporary directory fixture of the library's tests.
using namespace isamtest;

// Links a fresh folder on another file system (/dev/shm) as "shm" in the current folder,
// so that a rename from here into it cannot be done in one step. Returns the folder, or
// an empty path when /dev/shm is not another file system here.
inline fs::path link_other_file_system() {
    struct stat here {
    }, there{};
    if (::stat(".", &here) != 0 || ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev) {
        return {};
    }
    fs::path other = fs::path("/dev/shm") / fs::current_path().filename();
    fs::remove_all(other);
    fs::create_directory(other);
    fs::create_directory_symlink(other, "shm");
    return other;
}

// Walks the frames of a data file from 208 to its header's eod; returns the live records'
// data in file order. Fails the test when the frames do not tile that range.
inline std::vector<Bytes> live_frames(const Bytes &dat) {
    std::vector<Bytes> live;
    uint32_t eod = get32(dat, kEod);
    size_t at = 208;
    while (at < eod) {
        uint32_t length = get32(dat, at + 4);
        EXPECT_LE(at + 8 + length, eod) << "frame at " << at;
        if (at + 8 + length > dat.size()) break;
        if (get32(dat, at) == ISAM_LIVE) {
            live.emplace_back(dat.begin() + static_cast<long>(at + 8),
                              dat.begin() + static_cast<long>(at + 8 + length));
        }
        at += 8 + length;
    }
    return live;
}

// --- the test records ---
//
// id (unsigned 32-bit) at 0, name (text of 8) at 4, score (signed 16-bit) at 12, then
// payload. Keys: 0 id unsigned, 1 name without case, 2 score signed, 3 none (type 2).

constexpr uint16_t kMinRecord = 16;

inline IsamDef record_def(const char *name, uint16_t reclen, uint16_t maxrec) {
    IsamDef d{};
    d.name = name;
    d.reclen = reclen;
    d.maxrec = maxrec;
    d.nkeys = 4;
    d.keys[0] = {1, ISAM_KEY_UNSIGNED, 0, 4};
    d.keys[1] = {2, ISAM_KEY_NOCASE, 4, 8};
    d.keys[2] = {3, ISAM_KEY_SIGNED, 12, 2};
    d.keys[3] = {4, ISAM_KEY_NONE, 14, 1};
    return d;
}

inline uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// The contents of record `id` at `version`, `length` bytes long. Names repeat, and differ
// in letter case only, so that keys 1 and 2 hold many equal entries.
inline Bytes make_record(uint32_t id, uint32_t version, uint16_t length) {
    static const char *const kNames[] = {"alpha", "ALPHA", "Beta", "beta", "gamma", ""};
    Bytes b(length, 0);
    uint32_t h = mix(id * 7919u + version);
    put32(b, 0, id);
    std::strncpy(reinterpret_cast<char *>(b.data() + 4), kNames[h % 6], 8);
    put16(b, 12, static_cast<uint16_t>(static_cast<int16_t>(h % 7) - 3));
    for (size_t i = 14; i < length; ++i)
        b[i] = static_cast<uint8_t>(mix(h + static_cast<uint32_t>(i)));
    return b;
}

// --- key order rules, written out from their definitions ---

inline int compare_key(uint16_t ktype, const uint8_t *a, const uint8_t *b, uint16_t klen) {
    switch (ktype) {
        case ISAM_KEY_SIGNED:
        case ISAM_KEY_UNSIGNED:
            for (int i = klen - 1; i >= 0; --i) {
                int x = a[i], y = b[i];
                if (ktype == ISAM_KEY_SIGNED && i == klen - 1) {
                    x = static_cast<int8_t>(a[i]);
                    y = static_cast<int8_t>(b[i]);
                }
                if (x != y) return x - y;
            }
            return 0;
        case ISAM_KEY_NOCASE:
            for (uint16_t i = 0; i < klen; ++i) {
                if (a[i] == 0 || b[i] == 0) return (a[i] != 0) - (b[i] != 0);
                int x = (a[i] >= 'A' && a[i] <= 'Z') ? a[i] + 0x20 : a[i];
                int y = (b[i] >= 'A' && b[i] <= 'Z') ? b[i] + 0x20 : b[i];
                if (x != y) return x < y ? -1 : 1;
            }
            return 0;
        case ISAM_KEY_BYTES:
            return std::memcmp(a, b, klen);
        default:
            return 0;  // ISAM_KEY_NONE: every key equal
    }
}

// --- a whole file's contents ---

// Every record in the order of `key`, read by a forward scan of an open file.
inline testing::AssertionResult scan_key(IsamFile *f, int16_t key, std::vector<Bytes> *out) {
    Bytes buf(32000);
    isam_access(f, buf.data(), static_cast<uint16_t>(buf.size()), key, ISAM_FIRST);
    while (isam_status == ISAM_OKAY) {
        out->emplace_back(buf.begin(), buf.begin() + isam_record_length(f, key));
        isam_access(f, buf.data(), static_cast<uint16_t>(buf.size()), key, ISAM_NEXT);
    }
    uint16_t end = out->empty() ? ISAM_FILE_EMPTY : ISAM_END_OF_FILE;
    if (isam_status != end) {
        return testing::AssertionFailure()
               << "scan of key " << key << " ended with status " << isam_status;
    }
    return testing::AssertionSuccess();
}

// Checks that an open file holds exactly `expected` (in any order) and that every key
// lists all of them in its order; equal keys may stand in any order.
inline testing::AssertionResult holds_exactly(IsamFile *f, std::vector<Bytes> expected) {
    std::sort(expected.begin(), expected.end());
    if (isam_record_count(f) != expected.size()) {
        return testing::AssertionFailure()
               << "nrec " << isam_record_count(f) << ", expected " << expected.size();
    }
    for (int16_t k = 0; k < f->nkeys; ++k) {
        std::vector<Bytes> got;
        if (auto scanned = scan_key(f, k, &got); !scanned) return scanned;
        const IsamKey &key = f->keys[k];
        for (size_t i = 1; i < got.size(); ++i) {
            if (compare_key(key.ktype, got[i - 1].data() + key.koffset, got[i].data() + key.koffset,
                            key.klen) > 0) {
                return testing::AssertionFailure() << "key " << k << " out of order at " << i;
            }
        }
        std::sort(got.begin(), got.end());
        if (got != expected) {
            return testing::AssertionFailure()
                   << "key " << k << " lists " << got.size() << " records that differ from the "
                   << expected.size() << " expected";
        }
    }
    return testing::AssertionSuccess();
}

// Opens a record file that may have been left dirty: status 0, or 12 and then a
// reorganization and status 0.
inline testing::AssertionResult open_recovering(IsamFile *f, const char *name) {
    isam_open(f, name);
    if (isam_status == ISAM_FILE_DIRTY) {
        isam_reorganize(name);
        if (isam_status != ISAM_OKAY) {
            return testing::AssertionFailure() << "reorganization reported " << isam_status;
        }
        isam_open(f, name);
    }
    if (isam_status != ISAM_OKAY) {
        return testing::AssertionFailure() << "opening reported " << isam_status;
    }
    return testing::AssertionSuccess();
}

// A record file of the test records, written through the library; the handle is closed
// after the test.
class RecordFileTest : public TempDirTest {
   protected:
    void TearDown() override {
        if (f.stream) isam_close(&f);
        TempDirTest::TearDown();
    }

    void create_open(const char *name, uint16_t reclen, uint16_t maxrec = 40) {
        IsamDef d = record_def(name, reclen, maxrec);
        isam_create(&d);
        ASSERT_EQ(isam_status, ISAM_OKAY);
        isam_open(&f, name);
        ASSERT_EQ(isam_status, ISAM_OKAY);
    }

    void insert(const Bytes &record) {
        Bytes copy = record;
        isam_access(&f, copy.data(), static_cast<uint16_t>(copy.size()), 0, ISAM_INSERT);
        ASSERT_EQ(isam_status, ISAM_OKAY);
    }

    // Finds the record by its id under key 0 and deletes it.
    void remove(const Bytes &record) {
        Bytes buf(32000);
        std::copy(record.begin(), record.begin() + 4, buf.begin());
        isam_access(&f, buf.data(), static_cast<uint16_t>(buf.size()), 0, ISAM_FIND);
        ASSERT_EQ(isam_status, ISAM_OKAY);
        isam_access(&f, buf.data(), static_cast<uint16_t>(buf.size()), 0, ISAM_DELETE);
        ASSERT_EQ(isam_status, ISAM_OKAY);
    }

    IsamFile f{};
};

}  // namespace durable
