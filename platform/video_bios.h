// SPDX-License-Identifier: MIT
// Video BIOS cursor services (interrupt 10h). A cursor shape is the BIOS's CX word: start
// scan line in the high byte, end scan line in the low byte; bit 5 of the start line
// hides the cursor.
#pragma once

#include <cstdint>

namespace platform {

// Function 03h: the cursor shape (CX) of the given display page.
uint16_t bios_read_cursor_shape(uint8_t page);

// Function 01h: give the text cursor the shape CX.
void bios_set_cursor_shape(uint16_t shape);

}  // namespace platform
