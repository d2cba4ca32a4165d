// SPDX-License-Identifier: MIT
#include "tools/logotool/png_file.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/regular_file.h"

namespace logotool {
namespace {

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

// Opens a picture for reading. Only a regular file is taken: it is opened without
// blocking, so a FIFO with no writer cannot keep the tool waiting, and is then examined.
std::FILE *open_regular_file(const std::string &path, std::string *error) {
    platform::RegularFile opened = platform::open_regular(path.c_str(), O_RDONLY | O_NOCTTY);
    if (opened.refused) {
        *error = "not a regular file";
        return nullptr;
    }
    std::FILE *file = opened.fd < 0 ? nullptr : ::fdopen(opened.fd, "rb");
    if (!file) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        if (opened.fd >= 0) ::close(opened.fd);
    }
    return file;
}

// Checked on the size that the file claims, before any memory is taken for its pixels.
bool fits_a_logo(png_uint_32 width, png_uint_32 height, std::string *error) {
    if (width <= kLargestPictureWidth && uint64_t(width) * height <= kLargestPicturePixels)
        return true;
    *error = "the PNG file claims " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels: too large for a logo (at most " + std::to_string(kLargestPictureWidth) +
             " pixels wide and " + std::to_string(kLargestPicturePixels) + " pixels in all)";
    return false;
}

// libpng reports errors by a long jump back to the setjmp below; between the two only
// libpng's own frames and plain locals lie, so nothing is skipped that needs destroying.
bool read_png_rows(std::FILE *file, png_structp png, png_infop info, IndexedImage *image,
                   std::string *error) {
    if (setjmp(png_jmpbuf(png))) {
        *error = "damaged PNG file";
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    if (!fits_a_logo(png_get_image_width(png, info), png_get_image_height(png, info), error))
        return false;
    int colour_type = png_get_color_type(png, info);
    int depth = png_get_bit_depth(png, info);
    bool black_white = colour_type == PNG_COLOR_TYPE_GRAY && depth == 1;
    if (colour_type != PNG_COLOR_TYPE_PALETTE && !black_white) {
        *error =
            "not a palette image (nor black and white): save it with a palette of 2 or 16 colours";
        return false;
    }
    int passes = png_set_interlace_handling(png);
    png_set_packing(png);  // one byte per pixel
    png_read_update_info(png, info);
    image->width = int(png_get_image_width(png, info));
    image->height = int(png_get_image_height(png, info));
    image->pixels.assign(size_t(image->width) * size_t(image->height), 0);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < image->height; ++y)
            png_read_row(png, &image->pixels[size_t(y) * size_t(image->width)], nullptr);
    }
    png_read_end(png, nullptr);
    image->palette.clear();
    if (black_white) {
        image->palette = {{0, 0, 0}, {255, 255, 255}};
        return true;
    }
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    for (int i = 0; i < count; ++i)
        image->palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
    return true;
}

}  // namespace

bool read_indexed_png(const std::string &path, IndexedImage *image, std::string *error) {
    std::unique_ptr<std::FILE, FileCloser> file(open_regular_file(path, error));
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool read = info && read_png_rows(file.get(), png, info, image, error);
    if (!info) *error = "out of memory";
    png_destroy_read_struct(&png, &info, nullptr);
    return read;
}

bool write_indexed_png(const std::string &path, const IndexedImage &image, std::string *error) {
    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = png_uint_32(image.width);
    out.height = png_uint_32(image.height);
    out.format = PNG_FORMAT_RGB_COLORMAP;
    out.colormap_entries = png_uint_32(image.palette.size());
    if (!png_image_write_to_file(&out, path.c_str(), 0, image.pixels.data(), image.width,
                                 image.palette.data())) {
        *error = std::string("cannot write ") + path + ": " + out.message;
        return false;
    }
    return true;
}

}  // namespace logotool
