// SPDX-License-Identifier: MIT
// Conventional memory as DOS lays it out: 1 MiB addressed by segment and offset, and
// DOS function 52h, which tells where DOS keeps its list of lists. Read only.
#pragma once

#include <cstdint>

namespace platform {

struct FarPointer {
    uint16_t segment;
    uint16_t offset;
};

// DOS function 52h (get list of lists): the address of DOS's list of lists.
FarPointer dos_list_of_lists();

// One byte of conventional memory.
uint8_t peek_byte(FarPointer at);

// A little-endian 16-bit word of conventional memory.
uint16_t peek_word(FarPointer at);

}  // namespace platform
