// SPDX-License-Identifier: MIT
#include <string>

#include "platform/console.h"
#include "platform/console_format.h"
#include "platform/fake/record.h"

namespace platform {
namespace {

// Collects console text in fake::state(), normal output and errors apart, for tests to inspect.
// The program name lives in a static outside that state, so fake::reset does not restore it; it
// holds program_base_name's result for null until console_set_program_name runs.
std::string &program_name() {
    static std::string name = program_base_name(nullptr);
    return name;
}

}  // namespace

void console_print(const char *text) {
    fake::record("console_print");
    fake::state().output += text;
}

void console_print(const char *format, uint32_t value) {
    fake::record("console_print", value);
    fake::state().output += format_unsigned(format, value);
}

void console_set_program_name(const char *argv0) {
    program_name() = program_base_name(argv0);
}

// The fake's terminal takes UTF-8.
void console_error(const char *format, const char *name) {
    fake::record("console_error");
    fake::state().errors += message_line(program_name(), format, name, TextEncoding::utf8);
}

}  // namespace platform
