// SPDX-License-Identifier: MIT
#include "tools/logotool/logo_file.h"

#include <algorithm>

#include "launcher/logo_screen.h"

namespace logotool {
namespace {

// Low byte first: 640 (0x0280) becomes 0x80, 0x02.
void put_word(std::vector<uint8_t> &out, int value) {
    out.push_back(uint8_t(value & 0xFF));
    out.push_back(uint8_t(value >> 8 & 0xFF));
}

// Must match what planar_image builds: 4 header bytes, then rows padded to whole bytes. 640 x 350
// in 4 planes takes 4 + 350 * 4 * 80 = 112004.
size_t planar_size(const IndexedImage &image, int planes) {
    return 4 + size_t(image.height) * size_t(planes) * ((size_t(image.width) + 7) / 8);
}

}  // namespace

std::vector<uint8_t> planar_image(const IndexedImage &image, int planes) {
    std::vector<uint8_t> out;
    put_word(out, image.width);
    put_word(out, image.height);
    size_t plane_bytes = (size_t(image.width) + 7) / 8;
    for (int y = 0; y < image.height; ++y) {
        const uint8_t *row = &image.pixels[size_t(y) * size_t(image.width)];
        for (int plane = 0; plane < planes; ++plane) {
            std::vector<uint8_t> bits(plane_bytes, 0);
            for (int x = 0; x < image.width; ++x) {
                // Pixel 10 lands in byte 1 as 0x80 >> 2 = 0x20.
                if (row[x] >> plane & 1) bits[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
            }
            out.insert(out.end(), bits.begin(), bits.end());
        }
    }
    return out;
}

std::vector<uint8_t> run_length_code(const std::vector<uint8_t> &bytes) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < bytes.size();) {
        size_t run = 1;
        // A run ends at 255 to fit its count byte: 300 equal bytes become counts of 255 and 45.
        while (run < 255 && i + run < bytes.size() && bytes[i + run] == bytes[i])
            ++run;
        out.push_back(bytes[i]);
        out.push_back(uint8_t(run));
        i += run;
    }
    return out;
}

bool encode_logo(const IndexedImage &image, std::vector<uint8_t> *logo, std::string *error) {
    if (image.palette.size() > 16) {
        *error = "the palette has more than 16 colours";
        return false;
    }
    int planes = image.palette.size() <= 2 ? 1 : 4;
    // An empty picture has no largest element to dereference, so it counts as 0 here and fails the
    // size test below.
    uint8_t highest =
        image.pixels.empty() ? 0 : *std::max_element(image.pixels.begin(), image.pixels.end());
    // planar_image keeps only the low `planes` bits, so a higher number would silently turn into
    // another colour.
    if (highest >= (1 << planes)) {
        *error = "a pixel uses colour " + std::to_string(highest) + ", beyond the palette";
        return false;
    }
    // Tested before planar_size, whose size_t casts would turn a negative size into a huge one.
    if (image.width < 1 || image.width > int(kLargestPictureWidth) || image.height < 1) {
        *error = "the image must be 1 to 16384 pixels wide and at least 1 high";
        return false;
    }
    // The limit applies to the planar image before run-length coding, so a picture that packs well
    // gains nothing here.
    if (planar_size(image, planes) > launcher::kLogoImageSize) {
        *error = "the image takes more than the logo buffer's 160000 bytes";
        return false;
    }
    *logo = run_length_code(planar_image(image, planes));
    return true;
}

}  // namespace logotool
