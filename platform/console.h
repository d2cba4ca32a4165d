// Formatted output of code page 437 text to standard output.
#pragma once

#include <cstdint>

namespace platform {

// Writes `text` as it is.
void console_print(const char *text);

// Writes `format` with each "%lu" showing `value` in decimal.
void console_print(const char *format, uint32_t value);

}  // namespace platform
