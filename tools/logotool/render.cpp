// SPDX-License-Identifier: MIT
// logotool render: the logo screen exactly as the launcher draws it, on an emulated
// adapter in memory, saved as a picture of the screen's pixels.
#include "tools/logotool/render.h"

#include <cstdio>

#include "launcher/logo_screen.h"
#include "platform/dac_colour.h"
#include "platform/host/host_path_file.h"
#include "platform/offscreen/offscreen.h"
#include "tools/logotool/png_file.h"

namespace logotool {
namespace {

IndexedImage screen_picture(const platform::EmulatedAdapter &display) {
    IndexedImage picture;
    picture.width = display.mode->width;
    picture.height = display.mode->height;
    picture.pixels = display.pixels;
    if (display.mode->planes == 1) {
        picture.palette = {{0, 0, 0}, {255, 255, 255}};
        return picture;
    }
    for (uint32_t colour : display.palette)
        picture.palette.push_back(platform::eight_bit(colour));
    return picture;
}

// Opened as the launcher opens its logo: a FIFO or a directory is no logo file.
bool readable(const char *path) {
    platform::File *file = platform::file_open_host_path(path);
    if (file) platform::file_close(file);
    return file != nullptr;
}

}  // namespace

int render_logo(const launcher::LogoChoice &logo, const char *logo_path, const char *png_path) {
    if (!readable(logo_path)) {
        std::fprintf(stderr, "logotool: cannot read %s\n", logo_path);
        return 1;
    }
    platform::offscreen_start(logo.adapter);
    platform::offscreen_redirect(logo.file, logo_path);
    launcher::show_logo_screen(logo.adapter);
    const platform::EmulatedAdapter &display = platform::offscreen_display();
    if (!display.mode->graphics) {
        std::fprintf(stderr, "logotool: the %s mode could not be set\n", logo.name);
        return 1;
    }
    std::string error;
    if (!write_indexed_png(png_path, screen_picture(display), &error)) {
        std::fprintf(stderr, "logotool: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace logotool
