// SPDX-License-Identifier: MIT
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/console_format.h"
#include "platform/cp437.h"
#include "platform/terminal_text.h"

namespace platform {
namespace {

std::string &program_name() {
    static std::string name = program_base_name(nullptr);
    return name;
}

// Whether the user's locale (LANG, LC_ALL, LC_CTYPE) encodes text as UTF-8.
bool locale_is_utf8() {
    std::string previous = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "");
    bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, previous.c_str());
    return utf8;
}

// The name of the locale that the variables choose for characters, as setlocale reads them.
std::string chosen_locale_name() {
    for (const char *variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char *value = std::getenv(variable);
        if (value && *value) return value;
    }
    return "C";
}

// The terminal's encoding as the locale names it. A locale that is named but not installed
// (setlocale refuses it) still tells its encoding by its name.
TextEncoding terminal_encoding() {
    std::string previous = std::setlocale(LC_CTYPE, nullptr);
    TextEncoding encoding = std::setlocale(LC_CTYPE, "")
                                ? encoding_of_codeset(nl_langinfo(CODESET))
                                : encoding_of_locale_name(chosen_locale_name());
    std::setlocale(LC_CTYPE, previous.c_str());
    return encoding;
}

// The code page 437 text in the locale's encoding.
std::string local_text(const std::string &cp437_text) {
    static const bool translate = locale_is_utf8();
    return translate ? cp437_to_utf8(cp437_text) : cp437_text;
}

void write_text(const std::string &cp437_text) {
    std::string text = local_text(cp437_text);
    std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

void console_print(const char *text) {
    write_text(text);
}

void console_print(const char *format, uint32_t value) {
    write_text(format_unsigned(format, value));
}

void console_set_program_name(const char *argv0) {
    program_name() = program_base_name(argv0);
}

void console_error(const char *format, const char *name) {
    static const TextEncoding encoding = terminal_encoding();
    std::string line = message_line(program_name(), format, name, encoding);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace platform
