// SPDX-License-Identifier: MIT
// Numbers written into a line of text without the formatted-output machinery, which cost
// the listing more than reading its records. Each writes at `p` and returns the end.
#pragma once

#include <cstdint>

namespace folidex {

// `value` in decimal, right-aligned in `width` characters (as "%*ld" does).
char *put_decimal(char *p, long value, int width);
// `value` in decimal, left-aligned in `width` characters (as "%-*d" does).
char *put_decimal_left(char *p, long value, int width);
// `value` as two decimal digits with a leading zero (as "%02d" does, for 0 to 99).
char *put_two_digits(char *p, int value);
// `value` as two lower-case hexadecimal digits (as "%02x" does for a byte).
char *put_hex_byte(char *p, uint8_t value);

}  // namespace folidex
