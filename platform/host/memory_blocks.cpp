// SPDX-License-Identifier: MIT
// Memory blocks of the file interface, from the C heap: for the backends that read real files.
#include <cstdlib>

#include "platform/file.h"

namespace platform {

void *memory_allocate(size_t size) {
    return size == 0 ? nullptr : std::calloc(size, 1);
}

void memory_release(void *block) {
    std::free(block);
}

}  // namespace platform
