// SPDX-License-Identifier: MIT
// A 1 MiB image of conventional memory, as the host and the test fake hold it. Addresses
// wrap at 1 MiB like an 8086's.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/memory.h"

namespace platform {

inline constexpr uint32_t kMemoryImageSize = 1u << 20;

struct MemoryImage {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kMemoryImageSize);
    FarPointer list_of_lists{0, 0};
};

uint32_t linear_address(FarPointer at);

uint8_t image_read_byte(const MemoryImage &image, FarPointer at);
uint16_t image_read_word(const MemoryImage &image, FarPointer at);
void image_write_byte(MemoryImage &image, FarPointer at, uint8_t value);
void image_write_word(MemoryImage &image, FarPointer at, uint16_t value);
void image_write_text(MemoryImage &image, FarPointer at, const char *text);

// Writes a memory control block header at the start of `segment`: type 'M' (another
// block follows) or 'Z' (last block), owner segment and size in paragraphs.
void image_write_block(MemoryImage &image, uint16_t segment, uint8_t type, uint16_t owner,
                       uint16_t paragraphs);

// Puts the list of lists at `list` and the first block's segment in the word before it.
void image_set_list_of_lists(MemoryImage &image, FarPointer list, uint16_t first_block);

}  // namespace platform

namespace platform {

// Lays out a small DOS memory chain whose last block is free and holds `free_bytes`
// (rounded down to whole paragraphs, at most 1048560): DOS's own block, the running
// program's environment, the program itself (its prefix starting CD 20) and the free rest.
void image_lay_out_chain(MemoryImage &image, uint32_t free_bytes);

}  // namespace platform
