// Folidex: lists the kernel's page file. Usage: Folidex [datesort]
#include <cstddef>
#include <cstdio>
#include <exception>
#include <new>

#include "folidex/listing.h"
#include "isam/isam.h"

int main(int argc, char **argv) {
    // One fully buffered stream: the listing is written out in large blocks, never per line.
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    std::span<const char *const> args;
    if (argc > 1) args = {const_cast<const char *const *>(argv + 1), std::size_t(argc - 1)};
    // Whatever cannot be handled (no memory, say) ends the run with a message and the
    // library's "unspecified error" as exit status, never with an abort.
    try {
        return folidex::list_pages(args, stdout);
    } catch (const std::bad_alloc &) {
        std::fputs("\nERROR: out of memory\n", stdout);
    } catch (const std::exception &e) {
        std::fprintf(stdout, "\nERROR: %s\n", e.what());
    }
    std::fflush(stdout);
    return ISAM_UNSPECIFIED;
}
