// SPDX-License-Identifier: MIT
// Draws the project's sample emblem, a bank building under a coin, as palette PNGs sized
// for the three logo modes: make_sample_emblem OUTDIR writes emblem-ega.png,
// emblem-vga.png (16 colours of the logo palette) and emblem-hgc.png (2 colours).
// Shapes are laid out on the 4:3 monitor, so the emblem keeps its shape in every mode.
#include <cmath>
#include <cstdio>
#include <string>

#include "launcher/logo_screen.h"
#include "platform/dac_colour.h"
#include "tools/logotool/png_file.h"

namespace logotool {
namespace {

// Colour numbers of the logo palette.
constexpr uint8_t kBlack = 0, kDarkGrey = 1, kRed = 9, kBronze = 10, kLightGrey = 14, kWhite = 15;

// A point on the monitor: x from 0 to 4 across, y from 0 to 3 down.
struct Point {
    double x, y;
};

bool in_box(Point p, double left, double top, double right, double bottom) {
    return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
}

// Inside the pediment: apex at (2, top), base at y = bottom from 2 - half to 2 + half.
bool in_gable(Point p, double top, double bottom, double half) {
    if (p.y < top || p.y >= bottom) return false;
    return std::fabs(p.x - 2.0) <= half * (p.y - top) / (bottom - top);
}

double distance_from_coin(Point p) {
    return std::hypot(p.x - 2.0, p.y - 0.60);
}

uint8_t column_colour(Point p) {
    for (double centre : {1.4, 1.7, 2.0, 2.3, 2.6}) {
        if (in_box(p, centre - 0.09, 0.95, centre + 0.09, 1.0) ||
            in_box(p, centre - 0.09, 1.70, centre + 0.09, 1.75)) {
            return kWhite;  // capital and base
        }
        if (in_box(p, centre - 0.06, 1.0, centre + 0.06, 1.70))
            return p.x < centre + 0.02 ? kWhite : kLightGrey;  // lit side, shaded side
    }
    return kBlack;
}

uint8_t emblem_colour(Point p) {
    double coin = distance_from_coin(p);
    if (coin < 0.075) return kRed;
    if (coin < 0.095) return kWhite;
    if (coin < 0.11) return kRed;
    if (in_gable(p, 0.40, 0.80, 0.78)) return kBronze;
    if (in_gable(p, 0.34, 0.84, 0.88)) return kWhite;
    if (in_box(p, 1.15, 0.84, 2.85, 0.95)) return kBronze;
    if (in_box(p, 1.25, 1.75, 2.75, 1.85)) return kLightGrey;
    if (in_box(p, 1.15, 1.85, 2.85, 1.95)) return kDarkGrey;
    if (in_box(p, 1.05, 1.95, 2.95, 2.05)) return kLightGrey;
    if (in_box(p, 0.40, 2.12, 3.60, 2.15)) return kRed;
    return column_colour(p);
}

// Two colours: light colours lit, bronze and dark grey as dot patterns.
uint8_t monochrome(uint8_t colour, int x, int y) {
    if (colour == kBronze) return (x + y) % 2;
    if (colour == kDarkGrey) return x % 2 == 0 && y % 2 == 0;
    return colour != kBlack;
}

IndexedImage draw(int width, int height, int screen_height, bool two_colours) {
    IndexedImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Point p{(x + 0.5) * 4.0 / width, (y + 0.5) * 3.0 / screen_height};
            uint8_t colour = emblem_colour(p);
            image.pixels[size_t(y) * size_t(width) + size_t(x)] =
                two_colours ? monochrome(colour, x, y) : colour;
        }
    }
    if (two_colours) {
        image.palette = {{0, 0, 0}, {255, 255, 255}};
    } else {
        for (uint32_t colour : launcher::kLogoPalette)
            image.palette.push_back(platform::eight_bit(colour));
    }
    return image;
}

}  // namespace
}  // namespace logotool

int main(int argc, char **argv) {
    using namespace logotool;
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample_emblem OUTDIR\n");
        return 2;
    }
    // Each image ends above the title lines' first row.
    struct Output {
        const char *name;
        int width, height, screen_height;
        bool two_colours;
    };
    const Output outputs[] = {
        {"emblem-ega.png", 640, 260, 350, false},
        {"emblem-vga.png", 640, 356, 480, false},
        {"emblem-hgc.png", 720, 258, 348, true},
    };
    for (const Output &out : outputs) {
        std::string error;
        IndexedImage image = draw(out.width, out.height, out.screen_height, out.two_colours);
        if (!write_indexed_png(std::string(argv[1]) + "/" + out.name, image, &error)) {
            std::fprintf(stderr, "make_sample_emblem: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
