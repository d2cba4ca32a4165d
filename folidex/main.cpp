// Folidex: lists the kernel's page file. Usage: Folidex [datesort]
#include <cstddef>
#include <cstdio>

#include "folidex/listing.h"

int main(int argc, char **argv) {
    // One fully buffered stream: the listing is written out in large blocks, never per line.
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    std::span<const char *const> args;
    if (argc > 1) args = {const_cast<const char *const *>(argv + 1), std::size_t(argc - 1)};
    return folidex::list_pages(args, stdout);
}
