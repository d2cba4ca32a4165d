// SPDX-License-Identifier: MIT
// The display adapter that the host emulates: the state a DOS graphics library keeps for
// its adapter (mode, text rows, cursor shape, palette, text window and position, colours)
// and, in graphics modes, the screen's pixels as colour numbers. The terminal shows it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/display.h"

namespace platform {

struct VideoMode {
    int16_t number;
    bool graphics;
    int16_t width, height;  // pixels; 0 in text modes
    int16_t planes;
    std::array<int16_t, 3> row_choices;   // text rows offered, the mode's own first; 0 = none
    std::array<int16_t, 3> cell_heights;  // in graphics modes: scan lines of a text cell
    int16_t cell_width;                   // in graphics modes: pixels of a text cell
    uint16_t cursor_shape;                // the BIOS's cursor shape after a mode switch
    int16_t adapters;                     // adapter codes (as bits) that offer the mode
};

// The mode `number` when `adapter` offers it, else nullptr.
const VideoMode *find_video_mode(int16_t number, int16_t adapter);

struct TextWindow {
    int16_t top, left, bottom, right;  // counted from 1
};

struct EmulatedAdapter {
    int16_t adapter = kAdapterMda;
    const VideoMode *mode = nullptr;
    int16_t textrows = 25;
    uint16_t cursor_shape = 0;
    std::array<uint32_t, 16> palette{};
    int16_t active_page = 0;
    TextWindow window{1, 1, 25, 80};
    int16_t text_row = 1, text_column = 1;
    int16_t text_colour = 7;
    uint32_t background = 0;
    std::vector<uint8_t> pixels;  // width x height colour numbers, in graphics modes
};

// Text cell of the mode in force, in pixels (0 x 0 in text modes).
int cell_width(const EmulatedAdapter &display);
int cell_height(const EmulatedAdapter &display);

// An adapter of kind `adapter` in its usual text mode (colour text, or monochrome text
// on MDA and Hercules).
EmulatedAdapter make_adapter(int16_t adapter);

DisplayConfig adapter_config(const EmulatedAdapter &display);

// Switches mode with the mode's own text rows; false (and no change) when not offered.
bool adapter_set_mode(EmulatedAdapter &display, int16_t mode);

// Switches mode with `rows` text rows where the mode offers them; the rows in force, or 0.
int16_t adapter_set_mode_rows(EmulatedAdapter &display, int16_t mode, int16_t rows);

// In a text mode, takes `rows` where offered; returns the rows in force.
int16_t adapter_set_text_rows(EmulatedAdapter &display, int16_t rows);

// Draws a planar image; false when nothing was drawn (see display_put_image).
bool adapter_put_image(EmulatedAdapter &display, int16_t x, int16_t y, const uint8_t *image,
                       size_t size);

// The background colour (a 32-bit colour like the palette's). In the 16-colour graphics
// modes the background is colour number 0, so this remaps palette entry 0.
void adapter_set_background(EmulatedAdapter &display, uint32_t colour);

// Draws code page 437 text at the text position in the text colour, each character an
// opaque cell (background colour number 0), and moves the position on; past the window's
// right edge the text goes on at the start of the window's next row, and "\n" starts one.
// Cells outside the window or the screen are not drawn. In text modes only the position
// moves: the terminal itself shows text modes.
void adapter_out_text(EmulatedAdapter &display, const char *text);

// The screen as 8-bit red, green and blue, 3 bytes a pixel, row by row: colour numbers
// through the palette in 16-colour modes, lit pixels white in the Hercules mode. Empty in
// text modes.
std::vector<uint8_t> adapter_rgb_pixels(const EmulatedAdapter &display);

}  // namespace platform
