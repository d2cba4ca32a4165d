// SPDX-License-Identifier: MIT
// The terminal on which the host shows the emulated display. Every change made to it is
// undone when the display returns to text, before another program replaces this one, at
// exit, and on the signals that end a program. Ctrl-Z puts the terminal back before the
// program stops; when it is continued, it takes the screen, cursor and key mode again.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Whether standard output is a terminal that shows colour.
bool terminal_shows_colour();

// Graphics modes use the terminal's alternate screen, so that the user's screen stays.
void terminal_enter_graphics();
void terminal_leave_graphics();

enum class CursorStyle { terminal_default, hidden, underline, block };
void terminal_set_cursor(CursorStyle style);

// Keys are read one by one, without echo, while the program wants them.
void terminal_read_keys_raw();
void terminal_restore_input();

// Whether the terminal shows the alternate screen of a graphics mode.
bool terminal_in_graphics();

// Whether the screen was taken again after a stop since the last call, and so shows
// nothing until the picture is drawn anew.
bool terminal_screen_taken_again();

struct TerminalSize {
    int columns, rows;
    int cell_width, cell_height;  // pixels of a character cell; 0 when not reported
};

// The terminal's size; false when standard output is no terminal.
bool terminal_size(TerminalSize *size);

// Writes all of `bytes` to the terminal, after whatever stdio holds.
void terminal_write(const std::string &bytes);

// Keys that arrived while the terminal was being asked about itself; the keyboard gives
// them out before any other.
std::string &terminal_typed_ahead();

// Undoes every change: screen, cursor and input mode.
void terminal_restore();

}  // namespace platform
