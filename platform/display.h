// SPDX-License-Identifier: MIT
// The display: a graphics library for DOS display adapters. It reports the display
// configuration, switches video modes and text rows, and draws palette colours, planar
// images and text in the graphics modes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct DisplayConfig {
    int16_t textcols;  // text columns of the current mode
    int16_t textrows;  // text rows of the current mode
    int16_t mode;      // current video mode
    int16_t adapter;   // one of the kAdapter codes below
};

inline constexpr int16_t kAdapterMda = 0x01;
inline constexpr int16_t kAdapterCga = 0x02;
inline constexpr int16_t kAdapterEga = 0x04;
inline constexpr int16_t kAdapterVga = 0x08;
inline constexpr int16_t kAdapterMcga = 0x10;
inline constexpr int16_t kAdapterHercules = 0x20;
inline constexpr int16_t kAdapterOlivettiCga = 0x42;
inline constexpr int16_t kAdapterOlivettiEga = 0x44;
inline constexpr int16_t kAdapterOlivettiVga = 0x48;

// Video modes this system uses.
inline constexpr int16_t kModeColourText = 3;    // 80 columns, 16 colours
inline constexpr int16_t kModeMonoText = 7;      // 80 columns, monochrome
inline constexpr int16_t kModeHercules = 8;      // 720 x 348, 1 plane
inline constexpr int16_t kModeEgaGraphics = 16;  // 640 x 350, 4 planes
inline constexpr int16_t kModeVgaGraphics = 18;  // 640 x 480, 4 planes

// Image drawing action of display_put_image: each pixel replaces the screen's.
inline constexpr int16_t kPutReplace = 3;

void display_get_config(DisplayConfig *config);

// Switches to `mode`; returns 0 when the display does not offer it (and stays as it is).
int16_t display_set_mode(int16_t mode);

// Gives the current text mode `rows` text rows where it offers them; returns the rows in
// force afterwards.
int16_t display_set_text_rows(int16_t rows);

// Switches to `mode` with `rows` text rows where the mode offers them. Returns the text
// rows now in force, or 0 when the mode cannot be set (the display stays as it was).
int16_t display_set_mode_rows(int16_t mode, int16_t rows);

// Text window in rows and columns counted from 1; later text positions are relative to it.
void display_set_text_window(int16_t top, int16_t left, int16_t bottom, int16_t right);

// Pixels of colour number `entry` (0 to 15) show `colour`: red in bits 0-7, green in bits
// 8-15, blue in bits 16-23, each 0 to 63.
void display_remap_palette(int16_t entry, uint32_t colour);

void display_set_active_page(int16_t page);

// Draws a planar image (16-bit width, 16-bit height, then the rows, each plane by plane)
// with its top left pixel at x, y. Draws nothing when the image does not fit on the
// screen, is not wholly inside `size` bytes, or the display is not in a graphics mode.
void display_put_image(int16_t x, int16_t y, const uint8_t *image, size_t size, int16_t action);

void display_set_text_color(int16_t colour);
void display_set_bk_color(uint32_t colour);

// Row and column counted from 1 within the text window.
void display_set_text_position(int16_t row, int16_t column);

// Draws `text` (code page 437) at the text position in the text colour.
void display_out_text(const char *text);

}  // namespace platform
