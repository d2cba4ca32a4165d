// SPDX-License-Identifier: MIT
// File streams on DOS names ("prgdat\logo.vga"), read as raw bytes, and zero-filled
// memory blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct File;  // an open file; owned by whoever opened it until file_close

// Opens the file for reading as raw bytes; nullptr when it cannot be opened.
File *file_open_read(const char *dos_name);

uint32_t file_length(File *file);

// Reads up to `count` bytes into `into`; returns the number read.
size_t file_read(File *file, void *into, size_t count);

void file_close(File *file);

// A block of `size` zero bytes, or nullptr when there is no memory or `size` is 0.
void *memory_allocate(size_t size);

void memory_release(void *block);

}  // namespace platform
