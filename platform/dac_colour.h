// SPDX-License-Identifier: MIT
// The VGA DAC's colours as a picture on the host takes them: 6 bits a level there, 8 here.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

// A DAC colour word (red in bits 0 to 5, green in 8 to 13, blue in 16 to 21; other bits
// ignored) as 8-bit red, green and blue, 63 becoming 255.
constexpr std::array<uint8_t, 3> eight_bit(uint32_t colour) {
    auto level = [colour](int shift) { return uint8_t((colour >> shift & 63) * 255 / 63); };
    return {level(0), level(8), level(16)};
}

}  // namespace platform
