#include "platform/console.h"
#include "platform/console_format.h"
#include "platform/fake/record.h"
#include "platform/program.h"

namespace platform {

int program_replace(const char *dos_name, const char *const argv[]) {
    auto &replaced = fake::state().replaced_with;
    replaced = {dos_name};
    std::string call = std::string("program_replace(\"") + dos_name + "\"";
    for (const char *const *arg = argv; *arg; ++arg) {
        replaced.push_back(*arg);
        call += std::string(", \"") + *arg + "\"";
    }
    fake::state().calls.push_back(call + ")");
    // A program of the host would not return; one in a DOS machine returns its exit code.
    return fake::state().program_result;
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
