// The terminal on which the host shows the emulated display. Every change made to it is
// undone when the display returns to text, before another program replaces this one, at
// exit, and on the signals that end a program.
#pragma once

#include <cstdint>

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

// Undoes every change: screen, cursor and input mode.
void terminal_restore();

}  // namespace platform
