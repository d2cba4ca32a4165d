// SPDX-License-Identifier: MIT
// Expansion of "%lu" placeholders, shared by every console backend.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// `format` with each "%lu" replaced by `value` in decimal; "%%" gives "%".
std::string format_unsigned(const char *format, uint32_t value);

}  // namespace platform
