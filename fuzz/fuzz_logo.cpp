// SPDX-License-Identifier: MIT
// Decodes a logo file of arbitrary bytes and draws it on the emulated display in each
// logo mode: once through the whole logo screen of each adapter (the file read from
// "prgdat\logo.*", decoded, drawn, the title written over it), then the decoded image
// decoded again into a short buffer, and the raw bytes drawn directly as a planar image at
// a few places.
#include <sys/stat.h>

#include <vector>

#include "fuzz/fuzz_support.h"
#include "launcher/logo_screen.h"
#include "platform/dos_name.h"
#include "platform/emulated/emulated_adapter.h"
#include "platform/offscreen/offscreen.h"

namespace {

// Places near the corners and the middle, where an image may cross the screen's edge.
constexpr int16_t kPlaces[][2] = {{0, 0}, {1, 1}, {320, 200}, {639, 479}, {-1, 0}, {0, -1}};

void draw_directly(const launcher::LogoChoice &m, fuzz::Bytes file) {
    platform::EmulatedAdapter display = platform::make_adapter(m.adapter);
    platform::adapter_set_mode(display, m.mode);
    for (const auto &place : kPlaces)
        platform::adapter_put_image(display, place[0], place[1], file.data(), file.size());
    platform::adapter_out_text(display, "K O M M U N I K A T I O N S P R O G R A M M");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::enter_private_dir();
    mkdir("prgdat", 0777);
    fuzz::Bytes file(data, size);
    for (const launcher::LogoChoice &m : launcher::kLogoTable) {
        fuzz::write_file(dos::host_path(m.file).c_str(), file);
        platform::offscreen_start(m.adapter);
        launcher::show_logo_screen(m.adapter);
        draw_directly(m, file);
    }
    std::vector<uint8_t> image(size % 1024);  // a buffer the pairs may overrun
    launcher::decode_logo(data, size, image.data(), image.size());
    return 0;
}
