// SPDX-License-Identifier: MIT
// Memory blocks of the library: at most 65535 bytes each, like the blocks of the original
// 16-bit platform, with a fault hook for tests.
#pragma once

#include <cstdint>

namespace isam {

// A block of `size` bytes (a tiny one for 0); null when no memory.
void *alloc_block(uint16_t size);
void free_block(void *block);
// Test hook: the n-th block request from now on fails (1 is the next); 0 disables.
void fail_alloc(long n);
long alloc_count();

}  // namespace isam
