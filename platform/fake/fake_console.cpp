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

}  // namespace platform
