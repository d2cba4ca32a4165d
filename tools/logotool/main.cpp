// SPDX-License-Identifier: MIT
// logotool render ega|vga|hgc LOGOFILE OUT.png   picture of the launcher's logo screen
// logotool encode IN.png OUT_LOGOFILE            logo file from a picture of 2 or 16 colours
// logotool --help | --version
#include <cstdio>
#include <cstring>
#include <exception>

#include "launcher/logo_screen.h"
#include "tools/logotool/encode.h"
#include "tools/logotool/render.h"

namespace logotool {
namespace {

constexpr const char *kUsage =
    "usage: logotool render ega|vga|hgc LOGOFILE OUT.png\n"
    "       logotool encode IN.png OUT_LOGOFILE\n"
    "       logotool --help | --version\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// --help: what each command does, on standard output.
int help() {
    std::printf(
        "%s\n"
        "  render   draws the launcher's logo screen on the EGA, VGA or Hercules\n"
        "           display, with the logo file, into a PNG picture\n"
        "  encode   makes a logo file from a picture of 2 or 16 colours\n"
        "  --help     prints this and ends\n"
        "  --version  prints the version and ends\n",
        kUsage);
    return 0;
}

int run(int argc, char **argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        return help();
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("logotool %s\n", QUELMA_VERSION);
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "render") == 0) {
        for (const launcher::LogoChoice &logo : launcher::kLogoTable) {
            if (std::strcmp(argv[2], logo.name) == 0) return render_logo(logo, argv[3], argv[4]);
        }
        return usage();
    }
    if (argc == 4 && std::strcmp(argv[1], "encode") == 0) return encode_logo_file(argv[2], argv[3]);
    return usage();
}

}  // namespace
}  // namespace logotool

int main(int argc, char **argv) {
    try {
        return logotool::run(argc, argv);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "logotool: %s\n", error.what());
        return 1;
    }
}
