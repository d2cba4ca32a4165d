// SPDX-License-Identifier: MIT
// Folidex: lists the kernel's page file. Usage: Folidex [datesort]
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "folidex/listing.h"
#include "isam/isam.h"

namespace {

// The exit status of a listing that could not be written out: apart from 0 and from every
// status of the library (0 to 14), which the close's status passes on.
constexpr int kOutputFailed = 74;

// Whatever cannot be handled (no memory, say) ends the run with a message and the
// library's "unspecified error" as exit status, never with an abort.
int list_guarded(std::span<const char *const> args) {
    try {
        return folidex::list_pages(args, stdout);
    } catch (const std::bad_alloc &) {
        std::fputs("\nERROR: out of memory\n", stdout);
    } catch (const std::exception &e) {
        std::fprintf(stdout, "\nERROR: %s\n", e.what());
    }
    return ISAM_UNSPECIFIED;
}

// A full disk or a closed pipe shows only when the buffered listing is written out.
bool output_written() {
    errno = 0;
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

}  // namespace

int main(int argc, char **argv) {
    // One fully buffered stream: the listing is written out in large blocks, never per line.
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    std::span<const char *const> args;
    if (argc > 1) args = {const_cast<const char *const *>(argv + 1), std::size_t(argc - 1)};
    int status = list_guarded(args);
    if (output_written()) return status;
    std::fprintf(stderr, "Folidex: cannot write the listing: %s\n",
                 errno ? std::strerror(errno) : "write error");
    return kOutputFailed;
}
