// SPDX-License-Identifier: MIT
// The write mix of the side-by-side benchmark as a program of its own, for counting the
// system calls it makes (bench/syscalls_per_change.sh runs it under strace -c):
//   write_mix [--no-sync] prepare      makes pages.dat/.idx: 6000 records of 1 KiB
//   write_mix [--no-sync] open-close   opens and closes it (the cost around the changes)
//   write_mix [--no-sync] mix          opens, deletes 1000 records and inserts 1000, closes
//   write_mix [--no-sync] mix-flushed  the mix, flushed after every 100 changes (20 flushes
//                                      with the close)
//   write_mix [--no-sync] thin         opens, deletes a third of the records, closes
//   write_mix [--no-sync] compact      reorganizes the file
// Files are durable as they open by default; --no-sync opens, creates and reorganizes them
// with ISAM_NO_SYNC.
#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "folidex/page_file.h"
#include "isam/isam.h"

namespace {

constexpr int kRecords = 6000, kChanges = 1000;
constexpr int kFlushEvery = 50;  // delete and insert pairs: 100 changes
constexpr uint16_t kLength = 1024;

unsigned g_flags = 0;

void put_record(int i, uint8_t *out) {
    std::memset(out, 'a' + i % 26, kLength);
    folidex::encode_page_key(static_cast<uint8_t>(i % 5), 1000 + i * 37,
                             static_cast<uint8_t>('a' + i % 26), out);
}

bool check(const char *what) {
    if (isam_ok()) return true;
    std::fprintf(stderr, "write_mix: %s: %s\n", what, isam_message(isam_status));
    return false;
}

int prepare() {
    IsamDef def = folidex::page_file_def(folidex::kMostPages, 1);
    def.name = "pages";
    def.reclen = kLength;
    isam_create_at(AT_FDCWD, &def, g_flags);
    if (!check("create")) return 1;
    IsamFile f{};
    isam_open_at(&f, AT_FDCWD, "pages", g_flags);
    if (!check("open")) return 1;
    uint8_t r[kLength];
    for (int i = 0; i < kRecords; ++i) {
        put_record(2 * i, r);
        isam_access(&f, r, kLength, 0, ISAM_INSERT);
        if (!check("insert")) return 1;
    }
    isam_close(&f);
    return check("close") ? 0 : 1;
}

// Opens, makes `changes` delete and insert pairs, flushing after every `flush_every` pairs
// but the last, closes.
int run(int changes, int flush_every) {
    IsamFile f{};
    isam_open_at(&f, AT_FDCWD, "pages", g_flags);
    if (!check("open")) return 1;
    uint8_t r[kLength];
    for (int i = 0; i < changes; ++i) {
        put_record(2 * (i * 5 % kRecords), r);
        isam_access(&f, r, kLength, 0, ISAM_FIND);
        if (!check("find")) return 1;
        isam_access(&f, r, kLength, 0, ISAM_DELETE);
        if (!check("delete")) return 1;
        put_record(2 * i + 1, r);
        isam_access(&f, r, kLength, 0, ISAM_INSERT);
        if (!check("insert")) return 1;
        if (flush_every && (i + 1) % flush_every == 0 && i + 1 < changes) {
            isam_flush(&f);
            if (!check("flush")) return 1;
        }
    }
    isam_close(&f);
    return check("close") ? 0 : 1;
}

// Deletes every third record.
int thin() {
    IsamFile f{};
    isam_open_at(&f, AT_FDCWD, "pages", g_flags);
    if (!check("open")) return 1;
    uint8_t r[kLength];
    for (int i = 0; i < kRecords; i += 3) {
        put_record(2 * i, r);
        isam_access(&f, r, kLength, 0, ISAM_FIND);
        if (!check("find")) return 1;
        isam_access(&f, r, kLength, 0, ISAM_DELETE);
        if (!check("delete")) return 1;
    }
    isam_close(&f);
    return check("close") ? 0 : 1;
}

int compact() {
    isam_reorganize_at(AT_FDCWD, "pages", g_flags);
    return check("reorganize") ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--no-sync") {
        g_flags = ISAM_NO_SYNC;
        args.erase(args.begin());
    }
    if (args.size() != 1) {
        std::fprintf(stderr,
                     "usage: write_mix [--no-sync] "
                     "prepare|open-close|mix|mix-flushed|thin|compact\n");
        return 2;
    }
    if (args[0] == "prepare") return prepare();
    if (args[0] == "open-close") return run(0, 0);
    if (args[0] == "mix") return run(kChanges, 0);
    if (args[0] == "mix-flushed") return run(kChanges, kFlushEvery);
    if (args[0] == "thin") return thin();
    if (args[0] == "compact") return compact();
    std::fprintf(stderr, "write_mix: unknown work %s\n", args[0].c_str());
    return 2;
}
