// SPDX-License-Identifier: MIT
#include "platform/console_format.h"

#include <cstring>

namespace platform {

std::string format_unsigned(const char *format, uint32_t value) {
    std::string out;
    for (const char *p = format; *p; ++p) {
        if (std::strncmp(p, "%lu", 3) == 0) {
            out += std::to_string(value);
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

}  // namespace platform
