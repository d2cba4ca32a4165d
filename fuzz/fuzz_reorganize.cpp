// SPDX-License-Identifier: MIT
// Reorganizes a data file of arbitrary bytes (with whatever index file lies beside it, and
// an update journal of arbitrary bytes when the input carries one behind the journal mark).
// A reorganization that reports success leaves no journal and a record file that opens,
// reads whole in every key's order and keeps every invariant.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "isam/isam.h"

namespace {

constexpr const char *kBase = "r";

void read_all(IsamFile *f) {
    std::vector<uint8_t> buf(UINT16_MAX);
    for (int16_t key = 0; key < f->nkeys; ++key) {
        long reads = 0;
        isam_access(f, buf.data(), UINT16_MAX, key, ISAM_FIRST);
        while (isam_ok()) {
            ++reads;
            isam_access(f, buf.data(), UINT16_MAX, key, ISAM_NEXT);
        }
        if (isam_status != ISAM_END_OF_FILE && isam_status != ISAM_FILE_EMPTY) std::abort();
        if (reads != isam_record_count(f)) std::abort();
    }
}

void verify_reorganized() {
    if (std::filesystem::exists("r.jnl")) std::abort();
    IsamFile f{};
    isam_open(&f, kBase);
    if (!isam_ok()) std::abort();
    read_all(&f);
    if (isam_close(&f) != ISAM_OKAY) std::abort();
    fuzz::require_sound(kBase);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::enter_private_dir();
    fuzz::remove_file("isam.tmp");
    fuzz::remove_file("r.idx");
    fuzz::remove_file("r.jnl");
    fuzz::Bytes input{data, size};
    std::string_view mark = fuzz::kJournalMark;
    auto at = std::search(input.begin(), input.end(), mark.begin(), mark.end());
    fuzz::write_file("r.dat", {input.begin(), at});
    if (at != input.end()) fuzz::write_file("r.jnl", {at + mark.size(), input.end()});
    isam_reorganize(kBase);
    if (isam_ok()) verify_reorganized();
    return 0;
}
