// SPDX-License-Identifier: MIT
#include "platform/console_format.h"

#include <cstring>

namespace platform {

// Builds console text by replacing placeholders in a single pass, so inserted text is not scanned
// again: "%%lu" comes out as "%lu" and not as a number.
std::string format_unsigned(const char *format, uint32_t value) {
    std::string out;
    for (const char *p = format; *p; ++p) {
        if (std::strncmp(p, "%lu", 3) == 0) {
            out += std::to_string(value);
            // The loop's own step passes the third character.
            p += 2;
        } else if (std::strncmp(p, "%%", 2) == 0) {
            out += '%';
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string program_base_name(const char *argv0) {
    std::string_view path = argv0 ? argv0 : "";
    while (path.ends_with('/'))
        path.remove_suffix(1);
    // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // path.
    std::string_view base = path.substr(path.find_last_of('/') + 1);
    return base.empty() ? "quelma-launcher" : std::string(base);
}

std::string message_line(const std::string &program, std::string_view format, const char *name,
                         TextEncoding encoding) {
    std::string line = program + ": ";
    for (size_t at; (at = format.find("%s")) != std::string_view::npos;) {
        line += encode_for_terminal(format.substr(0, at), encoding) + name;
        // Cutting the format behind each match keeps a "%s" inside `name` from being expanded.
        format.remove_prefix(at + 2);
    }
    return line + encode_for_terminal(format, encoding) + "\n";
}

}  // namespace platform
