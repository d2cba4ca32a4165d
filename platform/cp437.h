// Code page 437, the character set of every text of this system.
#pragma once

#include <string>

namespace platform {

// The UTF-8 form of code page 437 text. Bytes below 0x80 are ASCII and stay as they are.
std::string cp437_to_utf8(const std::string &text);

}  // namespace platform
