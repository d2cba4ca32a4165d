// SPDX-License-Identifier: MIT
// The emulated screen as the monitor would show it.
#include "platform/emulated/emulated_adapter.h"

#include "platform/dac_colour.h"

namespace platform {

// Converts the pixel buffer to RGB by first building a table of 16 converted colours, so that
// eight_bit runs once per colour and not once per pixel.
std::vector<uint8_t> adapter_rgb_pixels(const EmulatedAdapter &display) {
    std::vector<uint8_t> rgb;
    if (!display.mode->graphics) return rgb;
    std::array<uint8_t, 3> colours[16];
    for (size_t i = 0; i < 16; ++i) {
        // The one-plane mode ignores the palette: 0 is black and other numbers are white.
        uint32_t colour = display.mode->planes == 1 ? (i ? 0x3F3F3F : 0) : display.palette[i];
        colours[i] = eight_bit(colour);
    }
    rgb.reserve(display.pixels.size() * 3);
    for (uint8_t pixel : display.pixels)
        rgb.insert(rgb.end(), colours[pixel & 15].begin(), colours[pixel & 15].end());
    return rgb;
}

}  // namespace platform
