// SPDX-License-Identifier: MIT
#include "platform/display.h"
#include "platform/offscreen/offscreen.h"
#include "platform/offscreen/offscreen_state.h"
#include "platform/video_bios.h"

namespace platform {

// Carries out the display and cursor calls on the one emulated adapter that offscreen_adapter
// returns. Simple settings are stored straight in its fields, while modes, images, text and the
// background go to the adapter_ functions. A reference returned by offscreen_display therefore
// sees each change at once.
uint16_t bios_read_cursor_shape(uint8_t /*page*/) {
    return offscreen_adapter().cursor_shape;
}

void bios_set_cursor_shape(uint16_t shape) {
    offscreen_adapter().cursor_shape = shape;
}

void display_get_config(DisplayConfig *config) {
    *config = adapter_config(offscreen_adapter());
}

int16_t display_set_mode(int16_t mode) {
    // The adapter's yes or no becomes 1 or 0 here; the two calls below that set rows hand on the
    // adapter's own number instead.
    return adapter_set_mode(offscreen_adapter(), mode) ? 1 : 0;
}

int16_t display_set_text_rows(int16_t rows) {
    return adapter_set_text_rows(offscreen_adapter(), rows);
}

int16_t display_set_mode_rows(int16_t mode, int16_t rows) {
    return adapter_set_mode_rows(offscreen_adapter(), mode, rows);
}

void display_set_text_window(int16_t top, int16_t left, int16_t bottom, int16_t right) {
    offscreen_adapter().window = {top, left, bottom, right};
}

void display_remap_palette(int16_t entry, uint32_t colour) {
    // An entry outside 0 to 15 is ignored; the test comes before the cast, which would turn -1
    // into a huge index.
    if (entry >= 0 && entry < 16) offscreen_adapter().palette[size_t(entry)] = colour;
}

void display_set_active_page(int16_t page) {
    offscreen_adapter().active_page = page;
}

void display_put_image(int16_t x, int16_t y, const uint8_t *image, size_t size,
                       int16_t /*action: replace is the only one offered*/) {
    adapter_put_image(offscreen_adapter(), x, y, image, size);
}

void display_set_text_color(int16_t colour) {
    offscreen_adapter().text_colour = colour;
}

void display_set_bk_color(uint32_t colour) {
    adapter_set_background(offscreen_adapter(), colour);
}

void display_set_text_position(int16_t row, int16_t column) {
    offscreen_adapter().text_row = row;
    offscreen_adapter().text_column = column;
}

void display_out_text(const char *text) {
    adapter_out_text(offscreen_adapter(), text);
}

}  // namespace platform
