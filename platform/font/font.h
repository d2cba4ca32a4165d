// SPDX-License-Identifier: MIT
// Code page 437 bitmap fonts for text drawn into the graphics modes, taken at build time
// from the system's console fonts.
#pragma once

#include <cstdint>

namespace platform {

// The glyph that `byte` shows in the font of `height` scan lines (8, 14 or 16): one byte
// per line, top line first, most significant bit leftmost; nullptr for other heights.
const uint8_t *cp437_glyph(int height, uint8_t byte);

}  // namespace platform
