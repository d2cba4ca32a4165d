// SPDX-License-Identifier: MIT
// The emulated adapter in the three logo modes: a small logo's pixels, text drawn with the
// code page 437 font of the mode's cell, and the colours shown.
#include <gtest/gtest.h>

#include <vector>

#include "platform/emulated/emulated_adapter.h"
#include "platform/font/font.h"

using namespace platform;

namespace {

struct LogoMode {
    const char *name;
    int16_t adapter, mode, rows;
    int width, height, planes, cell_width, cell_height;
};

const LogoMode kLogoModes[] = {
    {"EGA", kAdapterEga, kModeEgaGraphics, 25, 640, 350, 4, 8, 14},
    {"EGA 43 rows", kAdapterEga, kModeEgaGraphics, 43, 640, 350, 4, 8, 8},
    {"VGA", kAdapterVga, kModeVgaGraphics, 30, 640, 480, 4, 8, 16},
    {"VGA 60 rows", kAdapterVga, kModeVgaGraphics, 60, 640, 480, 4, 8, 8},
    {"Hercules", kAdapterHercules, kModeHercules, 25, 720, 348, 1, 9, 14},
};

EmulatedAdapter in_mode(const LogoMode &m) {
    EmulatedAdapter display = make_adapter(m.adapter);
    EXPECT_EQ(adapter_set_mode_rows(display, m.mode, m.rows), m.rows) << m.name;
    return display;
}

uint8_t pixel(const EmulatedAdapter &display, int x, int y) {
    return display.pixels[size_t(y) * size_t(display.mode->width) + size_t(x)];
}

// A 12 x 2 logo: row 0 has pixel 0 lit in every plane and pixel 11 in plane 0 only;
// row 1 has pixel 8 in the last plane.
std::vector<uint8_t> small_logo(int planes) {
    std::vector<uint8_t> image = {12, 0, 2, 0};
    for (int plane = 0; plane < planes; ++plane) {
        image.push_back(0x80);
        image.push_back(plane == 0 ? 0x10 : 0x00);
    }
    for (int plane = 0; plane < planes; ++plane) {
        image.push_back(0x00);
        image.push_back(plane == planes - 1 ? 0x80 : 0x00);
    }
    return image;
}

TEST(LogoDisplayTest, ModesHaveTheirScreenAndCell) {
    for (const LogoMode &m : kLogoModes) {
        EmulatedAdapter display = in_mode(m);
        EXPECT_EQ(display.mode->width, m.width) << m.name;
        EXPECT_EQ(display.mode->height, m.height) << m.name;
        EXPECT_EQ(display.mode->planes, m.planes) << m.name;
        EXPECT_EQ(cell_width(display), m.cell_width) << m.name;
        EXPECT_EQ(cell_height(display), m.cell_height) << m.name;
        EXPECT_EQ(display.pixels.size(), size_t(m.width) * size_t(m.height)) << m.name;
    }
}

TEST(LogoDisplayTest, SmallLogoLandsAtTheTopLeft) {
    for (const LogoMode &m : kLogoModes) {
        EmulatedAdapter display = in_mode(m);
        std::vector<uint8_t> logo = small_logo(m.planes);
        std::vector<uint8_t> padded = logo;
        padded.resize(160000, 0);  // as the launcher passes it: in its whole buffer
        ASSERT_TRUE(adapter_put_image(display, 0, 0, padded.data(), padded.size())) << m.name;
        int all_planes = (1 << m.planes) - 1;
        EXPECT_EQ(pixel(display, 0, 0), all_planes) << m.name;
        EXPECT_EQ(pixel(display, 11, 0), 1) << m.name;
        EXPECT_EQ(pixel(display, 8, 1), 1 << (m.planes - 1)) << m.name;
        EXPECT_EQ(pixel(display, 1, 0), 0) << m.name;
        EXPECT_EQ(pixel(display, 12, 0), 0) << m.name;
        EXPECT_EQ(pixel(display, 0, 2), 0) << m.name;
    }
}

// The glyph's bit for a pixel of a cell, with the 9th column of line-drawing characters.
bool glyph_bit(const LogoMode &m, uint8_t byte, int line, int column) {
    const uint8_t *glyph = cp437_glyph(m.cell_height, byte);
    if (column == 8) return byte >= 0xC0 && byte <= 0xDF && (glyph[line] & 1);
    return glyph[line] >> (7 - column) & 1;
}

TEST(LogoDisplayTest, TitleGlyphLandsInItsCellInTheTextColour) {
    for (const LogoMode &m : kLogoModes) {
        EmulatedAdapter display = in_mode(m);
        // The launcher's window (bottom row and right column outside) and a title row.
        display.window = {1, 1, int16_t(m.rows - 1), 79};
        int row = m.rows * 6 / 7, column = 31;
        display.text_row = int16_t(row);
        display.text_column = int16_t(column);
        display.text_colour = 14;
        adapter_out_text(display, "V\xC4");
        int x0 = (column - 1) * m.cell_width, y0 = (row - 1) * m.cell_height;
        uint8_t lit = m.planes == 1 ? 1 : 14;
        int lit_count = 0;
        for (int line = 0; line < m.cell_height; ++line) {
            for (int c = 0; c < m.cell_width; ++c) {
                bool bit = glyph_bit(m, 'V', line, c);
                lit_count += bit;
                ASSERT_EQ(pixel(display, x0 + c, y0 + line), bit ? lit : 0)
                    << m.name << " line " << line << " column " << c;
                // The horizontal line's cell follows: joined across cells on Hercules.
                ASSERT_EQ(pixel(display, x0 + m.cell_width + c, y0 + line),
                          glyph_bit(m, 0xC4, line, c) ? lit : 0)
                    << m.name;
            }
        }
        EXPECT_GT(lit_count, 8) << m.name;  // a real glyph, not an empty cell
        EXPECT_EQ(display.text_column, column + 2) << m.name;
    }
}

TEST(LogoDisplayTest, FontsAreCodePage437) {
    for (int height : {8, 14, 16}) {
        const uint8_t *block = cp437_glyph(height, 0xDB);  // full block
        const uint8_t *space = cp437_glyph(height, ' ');
        const uint8_t *bar = cp437_glyph(height, 0xB3);  // vertical line, full height
        for (int line = 0; line < height; ++line) {
            EXPECT_EQ(block[line], 0xFF) << height;
            EXPECT_EQ(space[line], 0) << height;
            EXPECT_EQ(bar[line], bar[0]) << height;
            EXPECT_NE(bar[line], 0) << height;
        }
        // Umlauts of the German texts differ from their plain letters.
        EXPECT_NE(
            std::vector<uint8_t>(cp437_glyph(height, 0x81), cp437_glyph(height, 0x81) + height),
            std::vector<uint8_t>(cp437_glyph(height, 'u'), cp437_glyph(height, 'u') + height));
    }
    EXPECT_EQ(cp437_glyph(12, 'A'), nullptr);
}

TEST(LogoDisplayTest, TextKeepsToTheWindow) {
    EmulatedAdapter display = in_mode(kLogoModes[2]);
    display.window = {3, 5, 4, 6};  // 2 x 2 cells from row 3, column 5
    display.text_colour = 15;
    adapter_out_text(display, "\xDB\xDB\xDB\xDB\xDB");  // the fifth lies below the window
    auto cell_lit = [&](int row, int column) {
        return pixel(display, (column - 1) * 8, (row - 1) * 16) == 15;
    };
    EXPECT_TRUE(cell_lit(3, 5));
    EXPECT_TRUE(cell_lit(3, 6));
    EXPECT_TRUE(cell_lit(4, 5));
    EXPECT_TRUE(cell_lit(4, 6));
    EXPECT_FALSE(cell_lit(3, 7));
    EXPECT_FALSE(cell_lit(5, 5));
    EXPECT_FALSE(cell_lit(2, 5));
}

TEST(LogoDisplayTest, ColoursComeFromThePalette) {
    EmulatedAdapter vga = in_mode(kLogoModes[2]);
    vga.pixels[0] = 9;
    vga.pixels[1] = 10;
    vga.pixels[2] = 1;
    vga.palette[9] = 0x15153F;              // red 63, green 21, blue 21
    vga.palette[10] = 0x002030;             // red 48, green 32, blue 0
    adapter_set_background(vga, 0x2A0000);  // colour 0 shows blue 42
    std::vector<uint8_t> rgb = adapter_rgb_pixels(vga);
    ASSERT_EQ(rgb.size(), size_t(640) * 480 * 3);
    EXPECT_EQ(std::vector<uint8_t>(rgb.begin(), rgb.begin() + 12),
              (std::vector<uint8_t>{255, 85, 85, 194, 129, 0, 0, 0, 170, 0, 0, 170}));
    EXPECT_EQ(vga.palette[0], 0x2A0000u);

    EmulatedAdapter hercules = in_mode(kLogoModes[4]);
    hercules.pixels[1] = 1;
    rgb = adapter_rgb_pixels(hercules);
    EXPECT_EQ(std::vector<uint8_t>(rgb.begin(), rgb.begin() + 6),
              (std::vector<uint8_t>{0, 0, 0, 255, 255, 255}));
    EXPECT_TRUE(adapter_rgb_pixels(make_adapter(kAdapterVga)).empty());  // text mode
}

}  // namespace
