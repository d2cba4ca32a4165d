// SPDX-License-Identifier: MIT
#include <string_view>

#include "platform/console.h"
#include "platform/console_format.h"
#include "platform/fake/record.h"

namespace platform {

void console_print(const char *text) {
    fake::record("console_print");
    fake::state().output += text;
}

void console_print(const char *format, uint32_t value) {
    fake::record("console_print", value);
    fake::state().output += format_unsigned(format, value);
}

void console_error(const char *format, const char *name) {
    fake::record("console_error");
    std::string_view rest = format;
    for (size_t at; (at = rest.find("%s")) != std::string_view::npos;) {
        fake::state().errors.append(rest.substr(0, at)).append(name);
        rest.remove_prefix(at + 2);
    }
    fake::state().errors.append(rest);
}

}  // namespace platform
