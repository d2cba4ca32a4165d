// SPDX-License-Identifier: MIT
#include "platform/display.h"
#include "platform/fake/record.h"

namespace platform {

// Stands in for the display by recording each call and keeping only the mode and text rows in
// fake::state(), where display_get_config reads them back. Nothing is drawn, and windows, colours
// and positions leave no trace but their record.
void display_get_config(DisplayConfig *config) {
    fake::record("display_get_config");
    *config = fake::state().display;
}

int16_t display_set_mode(int16_t mode) {
    fake::record("display_set_mode", mode);
    fake::state().display.mode = mode;
    // Every mode is accepted, and the text rows stay as they were.
    return 1;
}

int16_t display_set_text_rows(int16_t rows) {
    fake::record("display_set_text_rows", rows);
    fake::state().display.textrows = rows;
    return rows;
}

int16_t display_set_mode_rows(int16_t mode, int16_t rows) {
    fake::record("display_set_mode_rows", mode, rows);
    auto &answers = fake::state().row_answers;
    int16_t answer = rows;
    // Queued answers are used up in order: with {0, 43} queued, two requests for 50 rows return 0
    // and then 43, and a third returns 50.
    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    // An answer of 0 means the mode was refused, so the configuration must not change.
    if (answer != 0) {
        fake::state().display.mode = mode;
        fake::state().display.textrows = answer;
    }
    return answer;
}

void display_set_text_window(int16_t top, int16_t left, int16_t bottom, int16_t right) {
    fake::record("display_set_text_window", top, left, bottom, right);
}

void display_remap_palette(int16_t entry, uint32_t colour) {
    fake::record("display_remap_palette", entry, colour);
}

void display_set_active_page(int16_t page) {
    fake::record("display_set_active_page", page);
}

void display_put_image(int16_t x, int16_t y, const uint8_t *image, size_t size, int16_t action) {
    // Records the image's header (width, height) in place of its address.
    int width = size >= 4 ? image[0] | image[1] << 8 : -1;
    // An image too short for its header is recorded with -1 for both sizes, without reading it.
    int height = size >= 4 ? image[2] | image[3] << 8 : -1;
    fake::record("display_put_image", x, y, width, height, size, action);
}

void display_set_text_color(int16_t colour) {
    fake::record("display_set_text_color", colour);
}

void display_set_bk_color(uint32_t colour) {
    fake::record("display_set_bk_color", colour);
}

void display_set_text_position(int16_t row, int16_t column) {
    fake::record("display_set_text_position", row, column);
}

void display_out_text(const char *text) {
    // Written straight to the list because record formats its arguments with std::to_string, which
    // takes numbers only.
    fake::state().calls.push_back(std::string("display_out_text(\"") + text + "\")");
}

}  // namespace platform
