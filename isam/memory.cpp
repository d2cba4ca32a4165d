// SPDX-License-Identifier: MIT
// Memory blocks of the library: at most 65535 bytes each, like the blocks of the
// original 16-bit platform.
#include "isam/memory.h"

#include <cstdlib>

namespace isam {

namespace {
long g_requests = 0;
long g_fail_in = 0;
}  // namespace

void *alloc_block(uint16_t size) {
    ++g_requests;
    if (g_fail_in > 0 && --g_fail_in == 0) return nullptr;
    // A file with maxrec 0 still gets a (tiny) block per key.
    return std::malloc(size ? size : 1);
}

void free_block(void *block) {
    std::free(block);
}

void fail_alloc(long n) {
    g_fail_in = n;
}
long alloc_count() {
    return g_requests;
}

}  // namespace isam
