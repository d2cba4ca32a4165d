// SPDX-License-Identifier: MIT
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

#include "folidex/page_file.h"
#include "isam/isam.h"
#include "platform/dos_name.h"

namespace {

using folidex::kPageFieldBytes;

constexpr long kDefaultCount = 36;
constexpr long kMaxCount = folidex::kMostPages;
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

// Most pages hold a screen or two of text; every fourth may be anything up to the limit.
size_t content_length(Random &rnd) {
    if (rnd.below(4) == 0) return rnd.below(folidex::kPageBufferSize - kPageFieldBytes + 1);
    return 200 + rnd.below(1800);
}

std::vector<uint8_t> page_record(const PageKey &key, Random &rnd) {
    auto [host, page, frame] = key;
    std::vector<uint8_t> r(kPageFieldBytes + content_length(rnd));
    folidex::PageRecord fields{host, page, frame, 0, 0, 0};
    fields.lastaccess = kFirstAccess + rnd.below(kAccessSpan);
    fields.pagever = static_cast<int16_t>(1 + rnd.below(30));
    fields.inclver = static_cast<int16_t>(rnd.below(12));
    folidex::encode_page_record(fields, r.data());
    char line[48];
    int n = std::snprintf(line, sizeof line, "Seite %ld%c Host %02x: Kontoauszug, Umsaetze. ",
                          static_cast<long>(page), frame, host);
    for (size_t i = kPageFieldBytes; i < r.size(); ++i) {
        r[i] = static_cast<uint8_t>(line[(i - kPageFieldBytes) % n]);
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

int fail(const char *what) {
    std::fprintf(stderr, "make_sample_pages: %s: %s\n", what, isam_message(isam_status));
    return 1;
}

int write_pages(long count) {
    std::filesystem::create_directories(dos::host_path(folidex::kPageFolder));
    // Room for a quarter more pages than written, at least 64.
    auto maxrec = static_cast<uint16_t>(std::min(kMaxCount, std::max(64L, count + count / 4)));
    IsamDef def = folidex::page_file_def(maxrec);
    isam_create(&def);
    if (!isam_ok()) return fail("create");
    IsamFile f{};
    isam_open(&f, folidex::kPageFileName);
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
    std::printf("wrote %ld page records to %s\n", count, folidex::kPageFileName);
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
