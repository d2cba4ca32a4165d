// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstring>

#include "launcher/logo_screen.h"

namespace launcher {

void decode_logo(const uint8_t *file, size_t length, uint8_t *image, size_t image_size) {
    size_t position = 0;
    // The last byte of a file of odd length has no count and adds nothing.
    for (size_t j = 0; j + 1 < length && position < image_size; j += 2) {
        size_t count = std::min<size_t>(file[j + 1], image_size - position);
        std::memset(image + position, file[j], count);
        position += count;
    }
}

}  // namespace launcher
