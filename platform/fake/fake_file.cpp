// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/fake/record.h"
#include "platform/file.h"

namespace platform {

// Serves files from the map in fake::state() and memory from the heap, counting what is open so
// that a test can spot a missing release. Opening copies the contents, so later changes to the map
// do not reach an open file.
struct File {
    std::string contents;
    size_t position = 0;
};

File *file_open_read(const char *dos_name) {
    fake::state().calls.push_back(std::string("file_open_read(\"") + dos_name + "\")");
    // The name must equal the key exactly, letter case and separators included.
    auto found = fake::state().files.find(dos_name);
    if (found == fake::state().files.end()) return nullptr;
    ++fake::state().open_files;
    return new File{found->second};
}

uint32_t file_length(File *file) {
    fake::record("file_length");
    return static_cast<uint32_t>(file->contents.size());
}

size_t file_read(File *file, void *into, size_t count) {
    fake::record("file_read", count);
    // Cuts the read at the end of the contents; at the end itself it returns 0.
    size_t n = std::min(count, file->contents.size() - file->position);
    std::memcpy(into, file->contents.data() + file->position, n);
    file->position += n;
    return n;
}

void file_close(File *file) {
    fake::record("file_close");
    --fake::state().open_files;
    delete file;
}

void *memory_allocate(size_t size) {
    fake::record("memory_allocate", size);
    if (size == 0 || fake::state().memory_fails) return nullptr;
    ++fake::state().open_blocks;
    return std::calloc(size, 1);
}

void memory_release(void *block) {
    fake::record("memory_release");
    // Releasing null is recorded but not counted, as no block was handed out.
    if (block) --fake::state().open_blocks;
    std::free(block);
}

}  // namespace platform
