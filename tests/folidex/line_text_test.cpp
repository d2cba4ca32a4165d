// SPDX-License-Identifier: MIT
// The listing writes its numbers by hand: each must read exactly as the printf conversion
// it stands for, at the edges of its field's type too.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "folidex/line_text.h"

namespace folidex_test {
namespace {

std::string printed(const char *format, long value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

template <class Put>
std::string written(Put put) {
    char text[64];
    char *end = put(text);
    return std::string(text, end);
}

TEST(LineTextTest, NumbersReadAsTheirPrintfConversions) {
    const long values[] = {0,         7,         -7,        99,        12345,
                           -12345,    99999,     100000,    -100000,   999999999,
                           INT32_MAX, INT32_MIN, INT16_MIN, INT16_MAX, -1};
    for (long v : values) {
        SCOPED_TRACE(v);
        EXPECT_EQ(written([v](char *p) { return folidex::put_decimal(p, v, 9); }),
                  printed("%9ld", v));
        EXPECT_EQ(written([v](char *p) { return folidex::put_decimal(p, v, 5); }),
                  printed("%5ld", v));
        EXPECT_EQ(written([v](char *p) { return folidex::put_decimal_left(p, v, 5); }),
                  printed("%-5ld", v));
    }
    for (int v : {0, 9, 10, 59, 60, 99}) {
        EXPECT_EQ(written([v](char *p) { return folidex::put_two_digits(p, v); }),
                  printed("%02ld", v));
    }
    for (int v : {0, 1, 0x0a, 0x7f, 0x80, 0xff}) {
        EXPECT_EQ(
            written([v](char *p) { return folidex::put_hex_byte(p, static_cast<uint8_t>(v)); }),
            printed("%02lx", v));
    }
}

}  // namespace
}  // namespace folidex_test
