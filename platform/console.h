// SPDX-License-Identifier: MIT
// Formatted output of code page 437 text to standard output and standard error.
#pragma once

#include <cstdint>

namespace platform {

// Writes `text` as it is.
void console_print(const char *text);

// Writes `format` with each "%lu" showing `value` in decimal.
void console_print(const char *format, uint32_t value);

// Writes `format` to standard error, with each "%s" showing `name`: a name of the host
// (a path, a command), written as the host gave it rather than as code page 437 text.
void console_error(const char *format, const char *name = "");

}  // namespace platform
