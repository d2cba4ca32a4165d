// SPDX-License-Identifier: MIT
// Showing a picture of the emulated screen in the terminal: sixel or kitty graphics where
// the terminal shows them, coloured character cells otherwise, scaled to the terminal
// and kept at the 4:3 shape of the monitor that the display adapters drove.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host/terminal.h"

namespace platform {

// Where the picture goes, in character cells counted from 0.
struct PictureFrame {
    int left, top, columns, rows;
};

// The largest 4:3 frame that fits the terminal, centred. Cells of unknown pixel size
// count as twice as high as wide. A pixel picture leaves the bottom row free, since
// drawing into it would scroll the screen.
PictureFrame fit_picture(const TerminalSize &size, bool pixels);

// Shows `rgb` (8-bit red, green, blue; width x height pixels) on the whole terminal.
void terminal_show_picture(const std::vector<uint8_t> &rgb, int width, int height);

}  // namespace platform
