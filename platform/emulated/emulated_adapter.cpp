// SPDX-License-Identifier: MIT
#include "platform/emulated/emulated_adapter.h"

#include <algorithm>

namespace platform {
namespace {

// Keeps the state of the emulated adapter and switches its modes. A request looks up an entry of
// kModes by number and adapter bits, and switch_to then resets the display to it; a refused
// request leaves the display untouched. adapter_put_image writes one colour number per pixel into
// the buffer that switch_to sized. A mode must be in force before cells are measured or images
// drawn, which make_adapter sees to.
constexpr int16_t kColourTextAdapters = kAdapterCga | kAdapterEga | kAdapterVga | kAdapterMcga;
constexpr int16_t kMonoTextAdapters = kAdapterMda | kAdapterHercules | kAdapterEga | kAdapterVga;

// EmulatedAdapter::mode points into this table, which lives as long as the program. The first of
// row_choices must not be 0, as it is the row count used by default, and cell_heights must follow
// the order of row_choices, since cell_height pairs them by index.
constexpr VideoMode kModes[] = {
    {kModeColourText, false, 0, 0, 0, {25, 43, 50}, {}, 0, 0x0607, kColourTextAdapters},
    {kModeMonoText, false, 0, 0, 0, {25, 0, 0}, {}, 0, 0x0B0C, kMonoTextAdapters},
    // Hercules: 25 rows of 14-line cells; the last row loses its 2 bottom lines.
    {kModeHercules, true, 720, 348, 1, {25, 0, 0}, {14, 0, 0}, 9, 0x0B0C, kAdapterHercules},
    {kModeEgaGraphics,
     true,
     640,
     350,
     4,
     {25, 43, 0},
     {14, 8, 0},
     8,
     0x0607,
     kAdapterEga | kAdapterVga},
    {kModeVgaGraphics, true, 640, 480, 4, {30, 60, 0}, {16, 8, 0}, 8, 0x0607, kAdapterVga},
};

// The 16 colours of an EGA or VGA after a mode switch, as 6-bit red, green and blue.
constexpr uint32_t rgb(uint32_t red, uint32_t green, uint32_t blue) {
    // Red sits in the lowest byte: rgb(42, 21, 0) is 42 + 21 * 256 = 5418.
    return red | green << 8 | blue << 16;
}
constexpr std::array<uint32_t, 16> kDefaultPalette = {
    rgb(0, 0, 0),    rgb(0, 0, 42),   rgb(0, 42, 0),   rgb(0, 42, 42),
    rgb(42, 0, 0),   rgb(42, 0, 42),  rgb(42, 21, 0),  rgb(42, 42, 42),
    rgb(21, 21, 21), rgb(21, 21, 63), rgb(21, 63, 21), rgb(21, 63, 63),
    rgb(63, 21, 21), rgb(63, 21, 63), rgb(63, 63, 21), rgb(63, 63, 63),
};

// Zero marks an unused slot in row_choices, so a request for 0 rows has to be refused before the
// search can find one.
bool offers_rows(const VideoMode &mode, int16_t rows) {
    return rows != 0 && std::find(mode.row_choices.begin(), mode.row_choices.end(), rows) !=
                            mode.row_choices.end();
}

// Also runs when only the row count changes, so the palette, cursor shape, page, window, position
// and pixels go back to their defaults then too. text_colour and background keep their values.
void switch_to(EmulatedAdapter &display, const VideoMode &mode, int16_t rows) {
    display.mode = &mode;
    display.textrows = rows;
    display.cursor_shape = mode.cursor_shape;
    display.palette = kDefaultPalette;
    display.active_page = 0;
    display.window = {1, 1, rows, 80};
    display.text_row = display.text_column = 1;
    // A text mode empties the buffer; 640 x 480 gives 307200 pixels of colour 0.
    display.pixels.assign(mode.graphics ? size_t(mode.width) * size_t(mode.height) : 0, 0);
}

}  // namespace

int cell_width(const EmulatedAdapter &display) {
    return display.mode->graphics ? display.mode->cell_width : 0;
}

int cell_height(const EmulatedAdapter &display) {
    const VideoMode &mode = *display.mode;
    for (size_t i = 0; i < mode.row_choices.size(); ++i) {
        // In the 640 x 480 mode 60 rows match index 1, which gives cells 8 lines high.
        if (mode.row_choices[i] == display.textrows) return mode.cell_heights[i];
    }
    return 0;
}

const VideoMode *find_video_mode(int16_t number, int16_t adapter) {
    for (const VideoMode &mode : kModes) {
        // One shared bit among the low six is enough for a match.
        if (mode.number == number && (mode.adapters & adapter & 0x3F)) return &mode;
    }
    return nullptr;
}

EmulatedAdapter make_adapter(int16_t adapter) {
    EmulatedAdapter display;
    display.adapter = adapter;
    const VideoMode *text = find_video_mode(kModeColourText, adapter);
    if (!text) text = find_video_mode(kModeMonoText, adapter);
    switch_to(display, *text, text->row_choices[0]);
    return display;
}

DisplayConfig adapter_config(const EmulatedAdapter &display) {
    return {80, display.textrows, display.mode->number, display.adapter};
}

bool adapter_set_mode(EmulatedAdapter &display, int16_t mode) {
    const VideoMode *found = find_video_mode(mode, display.adapter);
    if (!found) return false;
    switch_to(display, *found, found->row_choices[0]);
    return true;
}

int16_t adapter_set_mode_rows(EmulatedAdapter &display, int16_t mode, int16_t rows) {
    const VideoMode *found = find_video_mode(mode, display.adapter);
    if (!found) return 0;
    switch_to(display, *found, offers_rows(*found, rows) ? rows : found->row_choices[0]);
    return display.textrows;
}

int16_t adapter_set_text_rows(EmulatedAdapter &display, int16_t rows) {
    if (!display.mode->graphics && offers_rows(*display.mode, rows)) {
        switch_to(display, *display.mode, rows);
    }
    return display.textrows;
}

bool adapter_put_image(EmulatedAdapter &display, int16_t x, int16_t y, const uint8_t *image,
                       size_t size) {
    const VideoMode &mode = *display.mode;
    if (!mode.graphics || size < 4 || x < 0 || y < 0) return false;
    // The image starts with its width and height as 16-bit numbers, low byte first.
    int width = image[0] | image[1] << 8;
    int height = image[2] | image[3] << 8;
    // Each plane's part of a row is padded to whole bytes: a width of 10 takes 2 bytes, so a row
    // of 4 planes takes 8.
    size_t plane_bytes = (size_t(width) + 7) / 8;
    size_t row_bytes = plane_bytes * size_t(mode.planes);
    // All checks come before the first pixel is written, so a refused image leaves the screen as
    // it was. An image that crosses the right or bottom edge is refused, not clipped.
    if (width == 0 || height == 0 || x + width > mode.width || y + height > mode.height ||
        4 + size_t(height) * row_bytes > size) {
        return false;
    }
    for (int row = 0; row < height; ++row) {
        const uint8_t *bits = image + 4 + size_t(row) * row_bytes;
        for (int column = 0; column < width; ++column) {
            uint8_t colour = 0;
            for (int plane = 0; plane < mode.planes; ++plane) {
                uint8_t byte = bits[size_t(plane) * plane_bytes + size_t(column) / 8];
                // The leftmost pixel is a byte's top bit, and plane 0 supplies the lowest colour
                // bit: column 10 reads bit 5 of byte 1 in each plane.
                colour |= ((byte >> (7 - column % 8)) & 1) << plane;
            }
            display.pixels[size_t(y + row) * size_t(mode.width) + size_t(x + column)] = colour;
        }
    }
    return true;
}

}  // namespace platform
