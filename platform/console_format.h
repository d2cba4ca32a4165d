// SPDX-License-Identifier: MIT
// Expansion of "%lu" placeholders, and the lines of the program's own messages: shared by
// every console backend.
#pragma once

#include <cstdint>
#include <string>

#include "platform/terminal_text.h"

namespace platform {

// `format` with each "%lu" replaced by `value` in decimal; "%%" gives "%".
std::string format_unsigned(const char *format, uint32_t value);

// The program's name in messages: the base name of `argv0`, or "quelma-launcher" (the
// installed name) when it is null or names no file.
std::string program_base_name(const char *argv0);

// One message line: `program`, ": ", `format` (UTF-8) in `encoding` with each "%s" showing
// `name` as it is, and a line break.
std::string message_line(const std::string &program, std::string_view format, const char *name,
                         TextEncoding encoding);

}  // namespace platform
