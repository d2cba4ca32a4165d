// SPDX-License-Identifier: MIT
// The write mix of the side-by-side benchmark as a program of its own, for counting the
// system calls it makes (bench/syscalls_per_change.sh runs it under strace -c):
//   write_mix prepare          makes pages.dat/.idx: 6000 records of 1 KiB
//   write_mix open-close       opens and closes it (the cost around the changes)
//   write_mix mix              opens, deletes 1000 records and inserts 1000, closes
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "folidex/page_file.h"
#include "isam/isam.h"

namespace {

constexpr int kRecords = 6000, kChanges = 1000;
constexpr uint16_t kLength = 1024;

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
    isam_create(&def);
    if (!check("create")) return 1;
    IsamFile f{};
    isam_open(&f, "pages");
    uint8_t r[kLength];
    for (int i = 0; i < kRecords; ++i) {
        put_record(2 * i, r);
        isam_access(&f, r, kLength, 0, ISAM_INSERT);
        if (!check("insert")) return 1;
    }
    isam_close(&f);
    return check("close") ? 0 : 1;
}

int run(bool changes) {
    IsamFile f{};
    isam_open(&f, "pages");
    if (!check("open")) return 1;
    uint8_t r[kLength];
    for (int i = 0; changes && i < kChanges; ++i) {
        put_record(2 * (i * 5 % kRecords), r);
        isam_access(&f, r, kLength, 0, ISAM_FIND);
        if (!check("find")) return 1;
        isam_access(&f, r, kLength, 0, ISAM_DELETE);
        if (!check("delete")) return 1;
        put_record(2 * i + 1, r);
        isam_access(&f, r, kLength, 0, ISAM_INSERT);
        if (!check("insert")) return 1;
    }
    isam_close(&f);
    return check("close") ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: write_mix prepare|open-close|mix\n");
        return 2;
    }
    if (args[0] == "prepare") return prepare();
    if (args[0] == "open-close") return run(false);
    if (args[0] == "mix") return run(true);
    std::fprintf(stderr, "write_mix: unknown work %s\n", args[0].c_str());
    return 2;
}
