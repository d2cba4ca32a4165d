// SPDX-License-Identifier: MIT
// A C++ program outside the project, built with CMake against the installed record file
// library (find_package(Quelma)): records of any length, keyed by their leading bytes, are
// written out of order and read back in key order after a reopen. Usage: consumer BASE.
#include <isam/isam.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kKeyLength = 4;

bool ok(const char *what) {
    if (isam_ok()) return true;
    std::fprintf(stderr, "consumer: %s: %s\n", what, isam_message(isam_status));
    return false;
}

bool write_records(const std::string &base, const std::vector<std::string> &records) {
    IsamDef def{};
    def.name = base.c_str();
    def.maxrec = 20;
    def.nkeys = 1;
    def.keys[0] = IsamKeyDef{0, ISAM_KEY_BYTES, 0, kKeyLength};
    isam_create(&def);
    if (!ok("create")) return false;
    IsamFile f{};
    isam_open(&f, base.c_str());
    if (!ok("open")) return false;
    for (std::string record : records) {
        isam_access(&f, record.data(), uint16_t(record.size()), 0, ISAM_INSERT);
        if (!ok("insert")) return false;
    }
    isam_close(&f);
    return ok("close");
}

std::vector<std::string> read_records(const std::string &base) {
    std::vector<std::string> read;
    IsamFile f{};
    isam_open(&f, base.c_str());
    if (!ok("reopen")) return read;
    std::array<char, 64> buffer{};
    isam_access(&f, buffer.data(), buffer.size(), 0, ISAM_FIRST);
    while (isam_ok()) {
        read.emplace_back(buffer.data(), isam_record_length(&f, 0));
        isam_access(&f, buffer.data(), buffer.size(), 0, ISAM_NEXT);
    }
    if (isam_status != ISAM_END_OF_FILE) ok("read");
    isam_close(&f);
    return read;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: consumer BASE\n");
        return 64;
    }
    const std::vector<std::string> records{"0300 three", "0100 one, the longest record",
                                           "0200 two"};
    if (!write_records(argv[1], records)) return 1;
    const std::vector<std::string> expected{records[1], records[2], records[0]};
    std::vector<std::string> read = read_records(argv[1]);
    for (const std::string &record : read)
        std::printf("%s\n", record.c_str());
    if (read != expected) {
        std::fprintf(stderr, "consumer: records not read back in key order\n");
        return 1;
    }
    return 0;
}
