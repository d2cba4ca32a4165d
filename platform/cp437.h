// SPDX-License-Identifier: MIT
// Code page 437, the character set of every text of this system.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The UTF-8 form of code page 437 text. Bytes below 0x80 are ASCII and stay as they are.
std::string cp437_to_utf8(const std::string &text);

// The Unicode code point of the character that the byte shows on screen. The bytes 0x01
// to 0x1F and 0x7F show symbols there (faces, card suits, arrows, a house); 0x00 shows
// nothing and gives U+0000.
uint16_t cp437_code_point(uint8_t byte);

}  // namespace platform
