// SPDX-License-Identifier: MIT
#include "folidex/line_text.h"

#include <cstring>

namespace folidex {
namespace {

// The digits of `value` with its sign, written backwards from `end`; returns their start.
char *digits_before(char *end, long value) {
    // Negated as unsigned, because the most negative long has no positive counterpart and negating
    // it as a long would overflow.
    unsigned long magnitude =
        value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    char *p = end;
    // The body runs before the test, so 0 still yields one digit. 407 is written as 7, 0, 4 from
    // the back.
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--p = '-';
    return p;
}

// The text of `value` in `scratch`; its length in *length.
const char *decimal_text(char (&scratch)[24], long value, int *length) {
    // A 64-bit long needs at most 20 characters with its sign. No NUL is added, so callers rely on
    // *length.
    char *end = scratch + sizeof scratch;
    char *start = digits_before(end, value);
    *length = static_cast<int>(end - start);
    return start;
}

}  // namespace

char *put_decimal(char *p, long value, int width) {
    char scratch[24];
    int length;
    const char *text = decimal_text(scratch, value, &length);
    // The width is a minimum: -42 in width 5 gets two spaces, while a longer value gets none and
    // is written uncut, so the line needs room for it.
    for (int pad = width - length; pad > 0; --pad)
        *p++ = ' ';
    std::memcpy(p, text, static_cast<size_t>(length));
    return p + length;
}

char *put_decimal_left(char *p, long value, int width) {
    char scratch[24];
    int length;
    const char *text = decimal_text(scratch, value, &length);
    std::memcpy(p, text, static_cast<size_t>(length));
    p += length;
    for (int pad = width - length; pad > 0; --pad)
        *p++ = ' ';
    return p;
}

// Values are not checked: 7 gives "07", but 100 would give ":0", so callers keep to 0 to 99.
char *put_two_digits(char *p, int value) {
    *p++ = static_cast<char>('0' + value / 10);
    *p++ = static_cast<char>('0' + value % 10);
    return p;
}

char *put_hex_byte(char *p, uint8_t value) {
    static constexpr char kHex[] = "0123456789abcdef";
    *p++ = kHex[value >> 4];
    *p++ = kHex[value & 0xF];
    return p;
}

}  // namespace folidex
