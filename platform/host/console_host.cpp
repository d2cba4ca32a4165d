// SPDX-License-Identifier: MIT
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/console_format.h"
#include "platform/cp437.h"

namespace platform {
namespace {

// Whether the user's locale (LANG, LC_ALL, LC_CTYPE) encodes text as UTF-8.
bool locale_is_utf8() {
    std::string previous = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "");
    bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, previous.c_str());
    return utf8;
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

void console_error(const char *format, const char *name) {
    std::string text;
    std::string_view rest = format;
    for (size_t at; (at = rest.find("%s")) != std::string_view::npos;) {
        text += local_text(std::string(rest.substr(0, at))) + name;
        rest.remove_prefix(at + 2);
    }
    text += local_text(std::string(rest));
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace platform
