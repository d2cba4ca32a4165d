// SPDX-License-Identifier: MIT
// Opens a record file made of arbitrary bytes and reads it every way a reader can: each
// key scanned forward and backward, the current record, a few finds, then closing. The
// input is one data file and one index file (see fuzz::split_input). The read-only
// checker looks at the same two files.
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "isam/check/check.h"
#include "isam/isam.h"

namespace {

constexpr uint16_t kBufferSize = UINT16_MAX;

// Reads records with `step` after `start` until the status is not 0; a scan can never
// read more records than the file holds.
void scan(IsamFile *f, std::vector<uint8_t> &buf, int16_t key, int16_t start, int16_t step) {
    long reads = 0;
    isam_access(f, buf.data(), kBufferSize, key, start);
    while (isam_ok()) {
        if (++reads > isam_record_count(f)) std::abort();
        isam_record_length(f, key);
        isam_access(f, buf.data(), kBufferSize, key, step);
    }
}

// Finds the key of the record in `buf`, and the same after the first byte changed.
void find_around(IsamFile *f, std::vector<uint8_t> &buf, int16_t key) {
    isam_access(f, buf.data(), kBufferSize, key, ISAM_FIND);
    buf[0] ^= 0x55;
    isam_access(f, buf.data(), kBufferSize, key, ISAM_FIND);
    isam_access(f, buf.data(), 8, key, ISAM_FIND);  // a buffer that may not hold the key
}

void read_every_key(IsamFile *f, fuzz::Bytes second_file) {
    std::vector<uint8_t> buf(kBufferSize);
    for (int16_t key = -1; key <= f->nkeys; ++key) {
        scan(f, buf, key, ISAM_FIRST, ISAM_NEXT);
        isam_access(f, buf.data(), kBufferSize, key, ISAM_CURRENT);
        scan(f, buf, key, ISAM_LAST, ISAM_PREV);
        find_around(f, buf, key);
        isam_access(f, buf.data(), 16, key, ISAM_FIRST);  // may be too short for a record
        std::fill(buf.begin(), buf.end(), 0);
        std::copy(second_file.begin(), second_file.end(), buf.begin());
        find_around(f, buf, key);
    }
}

void run_checker() {
    isam::check::Files files;
    std::string why;
    if (!isam::check::open_files("f", files, why)) return;
    isam::check::check(files);
    isam::check::walk_frames(files, files.data_size, true);
    for (int k = 0; k <= files.header.nkeys && k < ISAM_MAX_KEYS; ++k)
        isam::check::key_order(files, k);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::enter_private_dir();
    fuzz::Split split = fuzz::split_input({data, size});
    fuzz::write_file("f.dat", split.first);
    fuzz::write_file("f.idx", split.second);
    IsamFile f{};
    isam_open(&f, "f");
    if (isam_ok()) {
        read_every_key(&f, split.second.first(std::min<size_t>(split.second.size(), 64)));
        isam_close(&f);
    }
    run_checker();
    return 0;
}
