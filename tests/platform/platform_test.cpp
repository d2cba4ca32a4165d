// SPDX-License-Identifier: MIT
// Parts of the platform layer that every backend shares, and the host's emulated adapter.
#include <gtest/gtest.h>

#include <vector>

#include "platform/console_format.h"
#include "platform/cp437.h"
#include "platform/emulated/emulated_adapter.h"

using namespace platform;

// One value serves every placeholder, so "%lu/%lu" shows it twice, and a format without any
// ignores it. "%%" becomes a single percent sign.
TEST(ConsoleFormatTest, PlaceholdersShowTheUnsignedValue) {
    struct Case {
        const char *format;
        uint32_t value;
        const char *expected;
    };
    const Case cases[] = {
        {"es fehlen %lu Bytes\n", 73104, "es fehlen 73104 Bytes\n"},
        {"%lu", 4294967295u, "4294967295"},  // all 32 bits, never negative
        {"%lu/%lu", 0, "0/0"},
        {"100%% %d", 5, "100% %d"},
        {"no value", 9, "no value"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(format_unsigned(c.format, c.value), c.expected);
}

// Each byte from 0x80 up becomes a UTF-8 sequence of several bytes, so the text grows. 0xFF is the
// no-break space, written as an escape since it looks like a blank. The line end stays a control
// character and does not turn into the picture that code page 437 has for 0x0A.
TEST(Cp437Test, GermanLettersAndGraphicsBecomeUtf8) {
    EXPECT_EQ(cp437_to_utf8("verf\x81gbar, Ben\x94tigt, da\xE1"), "verfügbar, Benötigt, daß");
    EXPECT_EQ(cp437_to_utf8("\x8E\x99\x9A \xC9\xCD\xBB \xB0\xDB \xE3\xFD"), "ÄÖÜ ╔═╗ ░█ π²");
    EXPECT_EQ(cp437_to_utf8("\xFF"), "\u00A0");
    EXPECT_EQ(cp437_to_utf8("plain ASCII\n"), "plain ASCII\n");
}

// The result is the number of rows now in force, or 0 for a refusal. A mode the adapter has, asked
// for with rows it lacks, is still set: Hercules asked for 30 gives 25.
TEST(EmulatedAdapterTest, ModeSwitchesGrantOfferedRowsAndRefuseUnknownModes) {
    struct Case {
        int16_t adapter, mode, rows_asked, rows_granted;
    };
    const Case cases[] = {
        {kAdapterVga, kModeVgaGraphics, 25, 30},  // the mode's own rows instead
        {kAdapterVga, kModeVgaGraphics, 60, 60}, {kAdapterVga, kModeEgaGraphics, 25, 25},
        {kAdapterEga, kModeVgaGraphics, 25, 0},  // not offered: refused
        {kAdapterMda, kModeEgaGraphics, 25, 0},  {kAdapterHercules, kModeHercules, 30, 25},
    };
    for (const Case &c : cases) {
        EmulatedAdapter display = make_adapter(c.adapter);
        // Taken before the switch, because a refused one must leave both mode and rows as they
        // were.
        DisplayConfig before = adapter_config(display);
        EXPECT_EQ(adapter_set_mode_rows(display, c.mode, c.rows_asked), c.rows_granted)
            << c.adapter << " mode " << c.mode << " rows " << c.rows_asked;
        DisplayConfig after = adapter_config(display);
        EXPECT_EQ(after.mode, c.rows_granted ? c.mode : before.mode);
        EXPECT_EQ(after.textrows, c.rows_granted ? c.rows_granted : before.textrows);
    }
}

TEST(EmulatedAdapterTest, StartsInTextModeAndRestoresSavedModeAndRows) {
    EmulatedAdapter vga = make_adapter(kAdapterVga);
    DisplayConfig saved = adapter_config(vga);
    EXPECT_EQ(saved.mode, kModeColourText);
    EXPECT_EQ(saved.textcols, 80);
    EXPECT_EQ(adapter_config(make_adapter(kAdapterMda)).mode, kModeMonoText);

    EXPECT_EQ(adapter_set_text_rows(vga, 50), 50);
    // Saved again so that it holds the 50 rows just set.
    saved = adapter_config(vga);
    adapter_set_mode_rows(vga, kModeVgaGraphics, 60);
    EXPECT_EQ(adapter_set_text_rows(vga, 25), 60);  // no text rows in a graphics mode
    // The mode has to come back before the rows: in the graphics mode the call for rows changes
    // nothing and only returns the 60 in force.
    EXPECT_TRUE(adapter_set_mode(vga, saved.mode));
    EXPECT_EQ(adapter_set_text_rows(vga, saved.textrows), 50);
    EXPECT_EQ(adapter_config(vga).mode, saved.mode);
    EXPECT_EQ(vga.cursor_shape, 0x0607);  // a mode switch resets the cursor
}

// A 10 x 2 image in four planes: row 0 has colour 9 (planes 0 and 3) in its first pixel
// and colour 6 (planes 1 and 2) in its last; row 1 has colour 15 in its ninth pixel.
std::vector<uint8_t> planar_image() {
    // The header is width and height, two bytes each, low byte first. Ten pixels need two bytes
    // per plane, so a row takes 4 x 2 = 8 bytes and the image 4 + 2 x 8 = 20.
    std::vector<uint8_t> image = {10, 0, 2, 0};
    // Each row holds its planes one after the other, plane 0 first, with the leftmost pixel in the
    // top bit. In row 0, 0x80 in bytes 0 and 6 gives 1 + 8 = 9 for pixel 0; 0x40 in bytes 3 and 5
    // gives 2 + 4 = 6 for pixel 9.
    const uint8_t rows[2][8] = {
        {0x80, 0x00, 0x00, 0x40, 0x00, 0x40, 0x80, 0x00},
        {0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80},
    };
    for (const auto &row : rows)
        image.insert(image.end(), row, row + 8);
    return image;
}

TEST(EmulatedAdapterTest, PutImageDecodesPlanesAtThePoint) {
    EmulatedAdapter display = make_adapter(kAdapterVga);
    adapter_set_mode_rows(display, kModeVgaGraphics, 30);
    std::vector<uint8_t> image = planar_image();
    ASSERT_TRUE(adapter_put_image(display, 3, 5, image.data(), image.size()));
    // One byte per pixel, row after row of 640. The image's last column lands at x = 3 + 9 = 12.
    auto pixel = [&](int x, int y) { return display.pixels[size_t(y) * 640 + size_t(x)]; };
    EXPECT_EQ(pixel(3, 5), 9);
    EXPECT_EQ(pixel(12, 5), 6);
    EXPECT_EQ(pixel(4, 5), 0);
    EXPECT_EQ(pixel(11, 6), 15);
    EXPECT_EQ(pixel(13, 5), 0);  // right of the image: untouched
}

// An image is drawn whole or not at all; nothing is clipped at the edge.
TEST(EmulatedAdapterTest, PutImageDrawsNothingThatDoesNotFit) {
    std::vector<uint8_t> image = planar_image();
    EmulatedAdapter display = make_adapter(kAdapterVga);
    EXPECT_FALSE(adapter_put_image(display, 0, 0, image.data(), image.size()));  // text mode

    adapter_set_mode_rows(display, kModeVgaGraphics, 30);
    // One column too many: 631 + 10 = 641. Below, 479 + 2 = 481 is one row too many.
    EXPECT_FALSE(adapter_put_image(display, 631, 0, image.data(), image.size()));
    EXPECT_FALSE(adapter_put_image(display, 0, 479, image.data(), image.size()));
    // 19 bytes, one fewer than the header calls for.
    EXPECT_FALSE(adapter_put_image(display, 0, 0, image.data(), image.size() - 1));
    image[0] = 0;  // width 0
    EXPECT_FALSE(adapter_put_image(display, 0, 0, image.data(), image.size()));
    // Checked once for all refusals in the graphics mode: the image's first pixel is lit, so a
    // drawing begun and then given up would show here.
    for (uint8_t pixel : display.pixels)
        ASSERT_EQ(pixel, 0);
}
