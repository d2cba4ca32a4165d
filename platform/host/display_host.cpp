// SPDX-License-Identifier: MIT
// The display and the video BIOS cursor on the host: an emulated adapter shown on the
// terminal. The user chooses the adapter with QUELMA_ADAPTER (host_settings.h); without a
// choice a colour terminal gets a VGA and anything else (a pipe, a file, a terminal
// without colour) a monochrome adapter, which has no graphics. Nothing is ever drawn on
// standard output that is no terminal, whatever the adapter. Drawing changes the emulated
// screen; the terminal shows the changes once the program turns to the clock or the
// keyboard (display_show_changes).
#include "platform/host/display_host.h"
#include "platform/display.h"
#include "platform/emulated/emulated_adapter.h"
#include "platform/host/host_settings.h"
#include "platform/host/terminal.h"
#include "platform/host/terminal_picture.h"
#include "platform/video_bios.h"

namespace platform {
namespace {

struct HostDisplay {
    EmulatedAdapter adapter;
    int16_t initial_mode;
    uint16_t initial_cursor;
    bool changed = false;  // the emulated screen differs from what the terminal shows
    TerminalSize shown_size{0, 0, 0, 0};
};

int16_t adapter_to_emulate() {
    int16_t chosen = chosen_adapter();
    if (chosen != 0) return chosen;
    return terminal_shows_colour() ? kAdapterVga : kAdapterMda;
}

HostDisplay &host_display() {
    static HostDisplay display = [] {
        EmulatedAdapter adapter = make_adapter(adapter_to_emulate());
        return HostDisplay{adapter, adapter.mode->number, adapter.cursor_shape};
    }();
    return display;
}

// A change that the terminal shows only in graphics modes.
void screen_changed() {
    HostDisplay &display = host_display();
    if (display.adapter.mode->graphics) display.changed = true;
}

bool same_size(const TerminalSize &a, const TerminalSize &b) {
    return a.columns == b.columns && a.rows == b.rows && a.cell_width == b.cell_width &&
           a.cell_height == b.cell_height;
}

// BIOS start and end scan lines as the closest terminal cursor. The initial shape of
// the initial mode stands for the terminal's own cursor, whatever the user chose for it.
CursorStyle cursor_style(const HostDisplay &display) {
    const EmulatedAdapter &adapter = display.adapter;
    if (adapter.mode->graphics) return CursorStyle::hidden;
    uint16_t shape = adapter.cursor_shape;
    if (adapter.mode->number == display.initial_mode && shape == display.initial_cursor) {
        return CursorStyle::terminal_default;
    }
    int start = shape >> 8 & 0x1F;
    int end = shape & 0x1F;
    if ((shape & 0x2000) || start > end) return CursorStyle::hidden;
    int cell_lines = adapter.mode->number == kModeMonoText ? 14 : 8;
    return (end - start + 1) * 2 >= cell_lines ? CursorStyle::block : CursorStyle::underline;
}

// Brings the terminal in line with the emulated adapter after a mode switch.
void show_mode(HostDisplay &display) {
    if (display.adapter.mode->graphics) {
        terminal_enter_graphics();
        display.changed = true;
    } else {
        terminal_leave_graphics();
        terminal_restore_input();
        terminal_set_cursor(cursor_style(display));
    }
}

}  // namespace

void display_show_changes() {
    HostDisplay &display = host_display();
    if (!display.adapter.mode->graphics || !terminal_in_graphics()) return;
    TerminalSize size;
    if (!terminal_size(&size)) return;
    bool taken_again = terminal_screen_taken_again();
    if (!display.changed && !taken_again && same_size(size, display.shown_size)) return;
    const VideoMode &mode = *display.adapter.mode;
    terminal_show_picture(adapter_rgb_pixels(display.adapter), mode.width, mode.height);
    display.changed = false;
    display.shown_size = size;
}

uint16_t bios_read_cursor_shape(uint8_t /*page*/) {
    return host_display().adapter.cursor_shape;
}

void bios_set_cursor_shape(uint16_t shape) {
    HostDisplay &display = host_display();
    display.adapter.cursor_shape = shape;
    terminal_set_cursor(cursor_style(display));
}

void display_get_config(DisplayConfig *config) {
    *config = adapter_config(host_display().adapter);
}

int16_t display_set_mode(int16_t mode) {
    HostDisplay &display = host_display();
    if (display.adapter.mode->number == mode) return 1;  // no switch, no flicker
    if (!adapter_set_mode(display.adapter, mode)) return 0;
    show_mode(display);
    return 1;
}

int16_t display_set_text_rows(int16_t rows) {
    return adapter_set_text_rows(host_display().adapter, rows);
}

int16_t display_set_mode_rows(int16_t mode, int16_t rows) {
    HostDisplay &display = host_display();
    int16_t granted = adapter_set_mode_rows(display.adapter, mode, rows);
    if (granted != 0) show_mode(display);
    return granted;
}

void display_set_text_window(int16_t top, int16_t left, int16_t bottom, int16_t right) {
    host_display().adapter.window = {top, left, bottom, right};
}

void display_remap_palette(int16_t entry, uint32_t colour) {
    if (entry < 0 || entry >= 16) return;
    host_display().adapter.palette[size_t(entry)] = colour;
    screen_changed();
}

void display_set_active_page(int16_t page) {
    host_display().adapter.active_page = page;
}

void display_put_image(int16_t x, int16_t y, const uint8_t *image, size_t size,
                       int16_t /*action: replace is the only one offered*/) {
    if (adapter_put_image(host_display().adapter, x, y, image, size)) screen_changed();
}

void display_set_text_color(int16_t colour) {
    host_display().adapter.text_colour = colour;
}

void display_set_bk_color(uint32_t colour) {
    adapter_set_background(host_display().adapter, colour);
    screen_changed();
}

void display_set_text_position(int16_t row, int16_t column) {
    host_display().adapter.text_row = row;
    host_display().adapter.text_column = column;
}

void display_out_text(const char *text) {
    adapter_out_text(host_display().adapter, text);
    screen_changed();
}

}  // namespace platform
