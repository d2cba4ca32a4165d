// Writes a sample page file "KOMDAT\ocspages" into the current folder: page records of
// several hosts with pages, frames a to z, versions, access times spread over months
// and page contents of varying length, as the kernel keeps them.
//
// Usage: make_sample_pages [COUNT]   (default 36 records, at most 6553)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <tuple>
#include <vector>

#include "isam/isam.h"
#include "platform/dos_name.h"

namespace {

constexpr const char *kPageFile = "KOMDAT\\ocspages";
constexpr long kDefaultCount = 36;
constexpr long kMaxCount = 6553;  // one key 0 entry array must fit in 65535 bytes
constexpr size_t kMaxRecord = 5049;
constexpr size_t kFieldBytes = 14;
constexpr uint8_t kHosts[] = {0x01, 0x0a, 0x2f, 0x80, 0xff};
constexpr uint32_t kFirstAccess = 694684800;  // Mon 6 Jan 1992, 08:00 UTC
constexpr uint32_t kAccessSpan = 240 * 86400;

// A small deterministic generator, so every run writes the same file.
struct Random {
    uint32_t state = 19920106;
    uint32_t below(uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    }
};

using PageKey = std::tuple<uint8_t, int32_t, uint8_t>;

void put16(std::vector<uint8_t> &r, size_t at, uint16_t v) {
    r[at] = static_cast<uint8_t>(v);
    r[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(std::vector<uint8_t> &r, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        r[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Most pages hold a screen or two of text; every fourth may be anything up to the limit.
size_t content_length(Random &rnd) {
    if (rnd.below(4) == 0) return rnd.below(kMaxRecord - kFieldBytes + 1);
    return 200 + rnd.below(1800);
}

std::vector<uint8_t> page_record(const PageKey &key, Random &rnd) {
    auto [host, page, frame] = key;
    std::vector<uint8_t> r(kFieldBytes + content_length(rnd));
    r[0] = host;
    put32(r, 1, static_cast<uint32_t>(page));
    r[5] = frame;
    put32(r, 6, kFirstAccess + rnd.below(kAccessSpan));
    put16(r, 10, static_cast<uint16_t>(1 + rnd.below(30)));
    put16(r, 12, static_cast<uint16_t>(rnd.below(12)));
    char line[48];
    int n = std::snprintf(line, sizeof line, "Seite %ld%c Host %02x: Kontoauszug, Umsaetze. ",
                          static_cast<long>(page), frame, host);
    for (size_t i = kFieldBytes; i < r.size(); ++i) {
        r[i] = static_cast<uint8_t>(line[(i - kFieldBytes) % n]);
    }
    return r;
}

PageKey new_key(Random &rnd, std::set<PageKey> &used) {
    for (;;) {
        PageKey key{kHosts[rnd.below(sizeof kHosts)],
                    static_cast<int32_t>(1000 + 10 * rnd.below(900)),
                    static_cast<uint8_t>('a' + rnd.below(26))};
        if (used.insert(key).second) return key;
    }
}

IsamDef page_file_def(long count) {
    IsamDef def{};
    def.name = kPageFile;
    def.reclen = 0;  // records of any length
    def.maxrec = static_cast<uint16_t>(std::min(kMaxCount, std::max(64L, count + count / 4)));
    def.nkeys = 2;
    def.keys[0] = {0, ISAM_KEY_PAGE, 0, 6};      // hostid, page, frame
    def.keys[1] = {0, ISAM_KEY_UNSIGNED, 6, 4};  // lastaccess
    return def;
}

int fail(const char *what) {
    std::fprintf(stderr, "make_sample_pages: %s: %s\n", what, isam_message(isam_status));
    return 1;
}

int write_pages(long count) {
    std::filesystem::create_directories(dos::host_path("KOMDAT"));
    IsamDef def = page_file_def(count);
    isam_create(&def);
    if (!isam_ok()) return fail("create");
    IsamFile f{};
    isam_open(&f, kPageFile);
    if (!isam_ok()) return fail("open");
    Random rnd;
    std::set<PageKey> used;
    for (long i = 0; i < count; ++i) {
        std::vector<uint8_t> r = page_record(new_key(rnd, used), rnd);
        isam_access(&f, r.data(), static_cast<uint16_t>(r.size()), 0, ISAM_INSERT);
        if (!isam_ok()) {
            isam_close(&f);
            return fail("insert");
        }
    }
    if (isam_close(&f) != ISAM_OKAY) return fail("close");
    std::printf("wrote %ld page records to %s\n", count, kPageFile);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    long count = kDefaultCount;
    if (argc > 1) {
        char *end = nullptr;
        count = std::strtol(argv[1], &end, 10);
        if (argc > 2 || *end != '\0' || count < 0 || count > kMaxCount) {
            std::fprintf(stderr, "usage: make_sample_pages [COUNT]   (COUNT 0 to %ld)\n",
                         kMaxCount);
            return 2;
        }
    }
    return write_pages(count);
}
