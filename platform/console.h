// SPDX-License-Identifier: MIT
// Formatted output of code page 437 text to standard output, and the program's own messages
// on standard error.
#pragma once

#include <cstdint>

namespace platform {

// Writes `text` as it is.
void console_print(const char *text);

// Writes `format` with each "%lu" showing `value` in decimal.
void console_print(const char *format, uint32_t value);

// The name that begins each message on standard error: the base name of `argv0`, the name
// the program was started as. Until it is set, or when `argv0` has none, "quelma-launcher".
void console_set_program_name(const char *argv0);

// Writes one message line to standard error: the program's name, ": ", `format` and a line
// break. `format` is UTF-8 text, written in the terminal's encoding (terminal_text.h); each
// "%s" in it shows `name`, a name or a text of the host (a path, a command, a line another
// program wrote), written as the host gave it.
void console_error(const char *format, const char *name = "");

}  // namespace platform
