// SPDX-License-Identifier: MIT
// Logo files: the planar image of the display platform, run-length coded as pairs of a
// byte value and a count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/logotool/png_file.h"

namespace logotool {

// The image layout of a mode with `planes` bit planes (1 or 4): 16-bit width, 16-bit
// height, then each row plane by plane, most significant bit leftmost.
std::vector<uint8_t> planar_image(const IndexedImage &image, int planes);

// Pairs of value and count (1 to 255) that decode to `bytes`.
std::vector<uint8_t> run_length_code(const std::vector<uint8_t> &bytes);

// Turns a picture into logo file bytes: a palette of at most 2 colours gives the
// Hercules layout (1 plane), of at most 16 the EGA and VGA layout (4 planes). False with
// a reason when the picture does not make a logo.
bool encode_logo(const IndexedImage &image, std::vector<uint8_t> *logo, std::string *error);

}  // namespace logotool
