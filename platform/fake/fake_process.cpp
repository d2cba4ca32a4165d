#include "platform/console.h"
#include "platform/console_format.h"
#include "platform/fake/record.h"
#include "platform/program.h"

namespace platform {

void program_replace(const char *dos_name, const char *const argv[]) {
    auto &replaced = fake::state().replaced_with;
    replaced = {dos_name};
    std::string call = std::string("program_replace(\"") + dos_name + "\"";
    for (const char *const *arg = argv; *arg; ++arg) {
        replaced.push_back(*arg);
        call += std::string(", \"") + *arg + "\"";
    }
    fake::state().calls.push_back(call + ")");
    // The fake never starts a program, so the caller always sees a failed replacement.
}

void console_print(const char *text) {
    fake::record("console_print");
    fake::state().output += text;
}

void console_print(const char *format, uint32_t value) {
    fake::record("console_print", value);
    fake::state().output += format_unsigned(format, value);
}

}  // namespace platform
