// SPDX-License-Identifier: MIT
// logotool encode: a palette PNG of 2 or 16 colours written as a logo file.
#include "tools/logotool/encode.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/logotool/logo_file.h"
#include "tools/logotool/png_file.h"

namespace logotool {

int encode_logo_file(const char *png_path, const char *logo_path) {
    IndexedImage image;
    std::vector<uint8_t> logo;
    std::string error;
    // The || stops at the first failure, so `error` holds that step's reason. Both steps finish
    // before the output is opened, so a rejected picture leaves an existing logo file as it was.
    if (!read_indexed_png(png_path, &image, &error) || !encode_logo(image, &logo, &error)) {
        std::fprintf(stderr, "logotool: %s: %s\n", png_path, error.c_str());
        return 1;
    }
    std::ofstream out(logo_path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(logo.data()), std::streamsize(logo.size()));
    // Closing flushes the buffered bytes, so the test below also catches a write that fails late,
    // as on a full disk.
    out.close();
    if (!out) {
        std::fprintf(stderr, "logotool: cannot write %s\n", logo_path);
        return 1;
    }
    return 0;
}

}  // namespace logotool
