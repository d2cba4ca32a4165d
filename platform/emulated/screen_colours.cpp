// The emulated screen as the monitor would show it.
#include "platform/emulated/emulated_adapter.h"

namespace platform {
namespace {

// A 6-bit DAC level (0 to 63) as an 8-bit one (0 to 255).
uint8_t eight_bit(uint32_t level) {
    return uint8_t((level & 63) * 255 / 63);
}

}  // namespace

std::vector<uint8_t> adapter_rgb_pixels(const EmulatedAdapter &display) {
    std::vector<uint8_t> rgb;
    if (!display.mode->graphics) return rgb;
    uint8_t colours[16][3];
    for (size_t i = 0; i < 16; ++i) {
        uint32_t colour = display.mode->planes == 1 ? (i ? 0x3F3F3F : 0) : display.palette[i];
        colours[i][0] = eight_bit(colour);
        colours[i][1] = eight_bit(colour >> 8);
        colours[i][2] = eight_bit(colour >> 16);
    }
    rgb.reserve(display.pixels.size() * 3);
    for (uint8_t pixel : display.pixels)
        rgb.insert(rgb.end(), colours[pixel & 15], colours[pixel & 15] + 3);
    return rgb;
}

}  // namespace platform
