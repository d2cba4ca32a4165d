// SPDX-License-Identifier: MIT
// Runs a sequence of library calls, decoded from the input, on a small valid record file:
// reads and writes in any mode with any key number, size and bytes, flushes, closes and
// reopens, reorganizations. After the sequence, a file that was closed cleanly must open
// again and pass the checker.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "isam/isam.h"

namespace {

constexpr const char *kBase = "c";
constexpr int kMaxCalls = 64;

// The files a sequence starts from; the first input byte picks one.
IsamDef definition(uint8_t pick) {
    IsamDef d{};
    d.name = kBase;
    switch (pick % 4) {
        case 0:  // fixed-length records, a key of nearly every type
            d.reclen = 24, d.maxrec = 12, d.nkeys = 5;
            d.keys[0] = {0, ISAM_KEY_UNSIGNED, 0, 4};
            d.keys[1] = {0, ISAM_KEY_BYTES, 4, 6};
            d.keys[2] = {7, ISAM_KEY_NOCASE, 10, 8};
            d.keys[3] = {0, ISAM_KEY_SIGNED, 18, 2};
            d.keys[4] = {0, ISAM_KEY_NONE, 20, 1};
            break;
        case 1:  // records of any length, keyed like page files
            d.maxrec = 12, d.nkeys = 2;
            d.keys[0] = {0, ISAM_KEY_PAGE, 0, 6};
            d.keys[1] = {0, ISAM_KEY_UNSIGNED, 6, 4};
            break;
        case 2:  // records of any length, one short text key
            d.maxrec = 8, d.nkeys = 1;
            d.keys[0] = {0, ISAM_KEY_BYTES, 0, 3};
            break;
        default:  // tiny fixed-length records, many duplicates
            d.reclen = 8, d.maxrec = 6, d.nkeys = 2;
            d.keys[0] = {0, ISAM_KEY_SIGNED, 0, 8};
            d.keys[1] = {0, ISAM_KEY_NONE, 6, 2};
            break;
    }
    return d;
}

struct Session {
    IsamFile f{};
    std::vector<uint8_t> buf = std::vector<uint8_t>(UINT16_MAX + 1, 0);
    bool open() const { return f.stream != nullptr; }
};

// Starts from a new file with three records in it.
void create(Session &s, const IsamDef &def) {
    isam_create(&def);
    if (!isam_ok()) std::abort();
    isam_open(&s.f, kBase);
    if (!isam_ok()) std::abort();
    for (uint8_t r = 0; r < 3; ++r) {
        for (size_t i = 0; i < 32; ++i)
            s.buf[i] = static_cast<uint8_t>('a' + (i * 7 + r * 3) % 26);
        isam_access(&s.f, s.buf.data(), 32, 0, ISAM_INSERT);
    }
}

// One isam_access: mode, key number, size and a patch of the buffer from the input.
void access(Session &s, fuzz::Reader &in) {
    uint8_t m = in.byte();
    int16_t mode = m < 0xF0 ? m % 10 : static_cast<int16_t>(static_cast<int8_t>(m));
    uint8_t k = in.byte();
    int16_t key = k < 0xF0 ? k % (s.f.nkeys + 2) - 1 : static_cast<int8_t>(k);
    uint16_t size = in.u16();
    size_t at = in.byte();
    fuzz::Bytes patch = in.take(in.byte() % 40);
    std::copy(patch.begin(), patch.end(), s.buf.begin() + at);
    isam_access(&s.f, s.buf.data(), size, key, mode);
    isam_record_length(&s.f, key);
}

void reorganize(Session &s) {
    if (s.open()) isam_close(&s.f);
    isam_reorganize(kBase);
    isam_open(&s.f, kBase);
}

void call(Session &s, fuzz::Reader &in, const IsamDef &def) {
    switch (in.byte() % 10) {
        case 4:
            isam_flush(&s.f);
            break;
        case 5:
            if (s.open()) {
                isam_close(&s.f);
            } else {
                isam_open(&s.f, kBase);
            }
            break;
        case 6:
            isam_reopen_close(&s.f);
            break;
        case 7:
            reorganize(s);
            break;
        case 8:
            if (!s.open()) isam_open_or_create(&s.f, &def);
            break;
        default:
            access(s, in);
    }
}

// A file closed with status 0 opens again and keeps every invariant.
void verify_closed_file() {
    IsamFile f{};
    isam_open(&f, kBase);
    if (!isam_ok()) std::abort();
    isam_close(&f);
    fuzz::require_sound(kBase);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::enter_private_dir();
    fuzz::remove_file("isam.tmp");
    fuzz::Reader in({data, size});
    IsamDef def = definition(in.byte());
    Session s;
    create(s, def);
    for (int n = 0; n < kMaxCalls && !in.empty(); ++n)
        call(s, in, def);
    if (s.open() && isam_close(&s.f) == ISAM_OKAY) verify_closed_file();
    if (s.open()) std::abort();
    return 0;
}
