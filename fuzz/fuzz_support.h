// SPDX-License-Identifier: MIT
// Helpers shared by the fuzz targets: a private working folder, files written from the
// input, and a little reader that takes numbers and byte runs off the front of an input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace fuzz {

using Bytes = std::span<const uint8_t>;

// Changes once into a new empty folder of its own, so that the record files, "isam.tmp"
// and the page file of one target run never meet those of another. The folder is removed
// at exit. Paths given to the fuzzer (corpus, artifacts) must therefore be absolute.
void enter_private_dir();

// Writes `bytes` to the host file `path` (created or truncated); aborts when it cannot.
void write_file(const char *path, Bytes bytes);

// Removes the host file `path` when it exists.
void remove_file(const char *path);

// Aborts, printing the checker's findings, unless the record file `base` (closed) keeps
// every invariant of the format.
void require_sound(const char *base);

// One input cut in two: a 16-bit little-endian length n, then n bytes of the first file
// (fewer when the input ends sooner), then the rest for the second.
struct Split {
    Bytes first, second;
};
Split split_input(Bytes input);

// In a reorganization input, the bytes after this mark are the update journal beside the
// data file.
constexpr const char *kJournalMark = "\xA5journal";

// Takes values off the front of an input; past its end every value is 0.
class Reader {
   public:
    explicit Reader(Bytes input) : rest_(input) {}
    bool empty() const { return rest_.empty(); }
    uint8_t byte();
    uint16_t u16();
    // Up to `n` bytes, fewer when the input ends sooner.
    Bytes take(size_t n);

   private:
    Bytes rest_;
};

}  // namespace fuzz
