// SPDX-License-Identifier: MIT
// Text in the graphics modes: code page 437 glyphs of the mode's cell size drawn into the
// screen's pixels.
#include "platform/emulated/emulated_adapter.h"
#include "platform/font/font.h"

namespace platform {
namespace {

// Line-drawing characters whose 8th column is repeated into a 9-pixel-wide cell, so
// that their lines join across cells.
bool extends_into_ninth_column(uint8_t byte) {
    return byte >= 0xC0 && byte <= 0xDF;
}

void draw_cell(EmulatedAdapter &display, int x, int y, uint8_t byte) {
    const VideoMode &mode = *display.mode;
    int width = cell_width(display);
    int height = cell_height(display);
    const uint8_t *glyph = cp437_glyph(height, byte);
    // Without a font of this height the cell's old pixels stay.
    if (!glyph) return;
    // With one plane a pixel is only lit or dark, so any colour but 0 becomes 1. With four, the
    // low 4 bits count: 23 draws as 7.
    auto colour = uint8_t(mode.planes == 1 ? display.text_colour != 0 : display.text_colour & 15);
    // The height test matters in the Hercules mode, where 25 rows of 14 lines need 350 lines and
    // the screen has 348.
    for (int line = 0; line < height && y + line < mode.height; ++line) {
        for (int column = 0; column < width && x + column < mode.width; ++column) {
            // Columns 0 to 7 read bits 7 to 0. Column 8 repeats bit 0 for line-drawing characters
            // and is blank (-1) for the others.
            int bit = column < 8 ? 7 - column : extends_into_ninth_column(byte) ? 0 : -1;
            bool lit = bit >= 0 && (glyph[line] >> bit & 1);
            display.pixels[size_t(y + line) * size_t(mode.width) + size_t(x + column)] =
                lit ? colour : 0;
        }
    }
}

bool inside_window(const EmulatedAdapter &display, int row, int column) {
    // The text position is relative to the window and counted from 1, so row 1 lies on window.top.
    const TextWindow &window = display.window;
    return row >= 1 && column >= 1 && window.top + row - 1 <= window.bottom &&
           window.left + column - 1 <= window.right;
}

void put_character(EmulatedAdapter &display, uint8_t byte) {
    const TextWindow &window = display.window;
    int row = display.text_row, column = display.text_column;
    if (inside_window(display, row, column)) {
        // Both terms count from 1 and the screen cell from 0, hence the 2: top 5 and row 1 give
        // screen row 4.
        int screen_row = window.top + row - 2, screen_column = window.left + column - 2;
        draw_cell(display, screen_column * cell_width(display), screen_row * cell_height(display),
                  byte);
    }
}

void advance(EmulatedAdapter &display, bool new_line) {
    const TextWindow &window = display.window;
    int width = window.right - window.left + 1;
    // In a window 80 wide, a character at column 80 moves the position to column 1 of the next
    // row. The row may run past the bottom without scrolling; put_character then draws nothing.
    if (new_line || display.text_column >= width) {
        ++display.text_row;
        display.text_column = 1;
    } else {
        ++display.text_column;
    }
}

}  // namespace

void adapter_out_text(EmulatedAdapter &display, const char *text) {
    for (; *text; ++text) {
        bool new_line = *text == '\n';
        if (display.mode->graphics && !new_line) put_character(display, uint8_t(*text));
        advance(display, new_line);
    }
}

void adapter_set_background(EmulatedAdapter &display, uint32_t colour) {
    display.background = colour;
    // No pixel is rewritten: those of colour 0 take the new colour when adapter_rgb_pixels next
    // reads the palette.
    if (display.mode->graphics && display.mode->planes == 4) display.palette[0] = colour;
}

}  // namespace platform
