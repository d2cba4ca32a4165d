// SPDX-License-Identifier: MIT
// Palette PNG files: the pictures that logotool reads and writes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/logo_screen.h"

namespace logotool {

// The largest picture read: a logo is at most 16384 pixels wide, and its image buffer
// holds at most kLogoImageSize bytes of 1-bit planes.
inline constexpr uint32_t kLargestPictureWidth = 16384;
inline constexpr uint64_t kLargestPicturePixels = uint64_t{launcher::kLogoImageSize} * 8;

// An image of colour numbers with its palette.
struct IndexedImage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;                  // width x height colour numbers
    std::vector<std::array<uint8_t, 3>> palette;  // 8-bit red, green, blue per number
};

// Reads a palette PNG, or a black and white one (1-bit grey: 0 black, 1 white). False
// with a reason in `error` for any other kind of PNG, a damaged file, or one larger than
// the largest picture.
bool read_indexed_png(const std::string &path, IndexedImage *image, std::string *error);

// Writes `image` as a palette PNG of as few bits per pixel as its palette needs.
bool write_indexed_png(const std::string &path, const IndexedImage &image, std::string *error);

}  // namespace logotool
