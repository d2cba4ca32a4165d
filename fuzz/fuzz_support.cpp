// SPDX-License-Identifier: MIT
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "isam/check/check.h"

namespace fuzz {

namespace {

std::string g_private_dir;

void remove_private_dir() {
    // The error_code overload reports a failure without throwing; an exception leaving an exit
    // handler would terminate the program.
    std::error_code error;
    std::filesystem::remove_all(g_private_dir, error);
}

}  // namespace

void enter_private_dir() {
    static bool entered = false;
    if (entered) return;
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string pattern = (base / "quelma-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name from here on.
    if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) {
        std::perror("fuzz: private folder");
        std::abort();
    }
    entered = true;
    g_private_dir = pattern;
    // Registered after g_private_dir was constructed, so the handler runs before that string is
    // destroyed.
    std::atexit(remove_private_dir);
}

void write_file(const char *path, Bytes bytes) {
    std::FILE *out = std::fopen(path, "wb");
    if (!out) {
        std::perror(path);
        std::abort();
    }
    // An empty span may have a null data pointer, so fwrite is skipped and the file stays empty.
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
        std::perror(path);
        std::abort();
    }
    std::fclose(out);
}

void remove_file(const char *path) {
    std::remove(path);
}

// Both cuts are clamped because subspan and first must not reach past the end: 05 00 61 62 gives n
// = 5, cut to 2, so the first part is 61 62 and the second is empty.
Split split_input(Bytes input) {
    Reader reader(input);
    size_t n = reader.u16();
    size_t header = input.size() < 2 ? input.size() : 2;
    Bytes rest = input.subspan(header);
    if (n > rest.size()) n = rest.size();
    return {rest.first(n), rest.subspan(n)};
}

uint8_t Reader::byte() {
    if (rest_.empty()) return 0;
    uint8_t b = rest_[0];
    rest_ = rest_.subspan(1);
    return b;
}

uint16_t Reader::u16() {
    // Reading the low byte in its own statement fixes the order; two byte() calls in one
    // expression could run either way round.
    uint16_t low = byte();
    return static_cast<uint16_t>(low | (byte() << 8));
}

Bytes Reader::take(size_t n) {
    if (n > rest_.size()) n = rest_.size();
    Bytes out = rest_.first(n);
    rest_ = rest_.subspan(n);
    return out;
}

void require_sound(const char *base) {
    isam::check::Files files;
    std::string why;
    if (!isam::check::open_files(base, files, why)) std::abort();
    isam::check::Report report = isam::check::check(files);
    for (const std::string &problem : report.problems)
        std::fprintf(stderr, "checker: %s\n", problem.c_str());
    if (report.problem_count != 0 || report.io_error) std::abort();
}

}  // namespace fuzz
