// SPDX-License-Identifier: MIT
#include "platform/terminal_text.h"

#include <cctype>
#include <cstdint>

#include "platform/cp437.h"

namespace platform {
namespace {

// Finds a terminal's encoding from a codeset or locale name and rewrites UTF-8 text in it. Names
// are normalized and looked up in a table, with ASCII for unknown ones. Text is decoded one
// character at a time, and each character is then written as a byte, a German spelling or a
// question mark.
struct CodesetName {
    const char *name;  // upper case, without "-" and "_"
    TextEncoding encoding;
};

constexpr CodesetName kCodesets[] = {
    {"UTF8", TextEncoding::utf8},          {"ISO88591", TextEncoding::latin1},
    {"ISO885915", TextEncoding::latin1},   {"CP1252", TextEncoding::latin1},
    {"WINDOWS1252", TextEncoding::latin1}, {"CP437", TextEncoding::cp437},
    {"IBM437", TextEncoding::cp437},       {"CP850", TextEncoding::cp437},
    {"IBM850", TextEncoding::cp437},
};

struct AsciiSpelling {
    char32_t letter;
    const char *spelling;
};

constexpr AsciiSpelling kGermanLetters[] = {
    {U'ä', "ae"}, {U'ö', "oe"}, {U'ü', "ue"}, {U'Ä', "Ae"},
    {U'Ö', "Oe"}, {U'Ü', "Ue"}, {U'ß', "ss"},
};

std::string normalized(std::string_view codeset) {
    std::string name;
    for (char c : codeset) {
        // toupper is undefined for negative values other than EOF, which a plain char above 7Fh
        // may be, hence the cast.
        if (c != '-' && c != '_') name += char(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

// The next character of `text` from `*at` on, which moves past it; a byte that starts no
// sound UTF-8 sequence counts as U+FFFD.
char32_t next_character(std::string_view text, size_t *at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char first = byte(*at);
    size_t length = first < 0x80       ? 1
                    : first >> 5 == 6  ? 2
                    : first >> 4 == 14 ? 3
                    : first >> 3 == 30 ? 4
                                       : 0;
    if (length == 0 || *at + length > text.size()) {
        ++*at;
        return U'\uFFFD';
    }
    // The mask keeps the lead byte's payload: for "ä" (C3 A4) the length is 2, C3h & 1Fh gives 3,
    // and 3 << 6 | 24h gives E4h.
    char32_t code = length == 1 ? first : first & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if (byte(*at + i) >> 6 != 2) {
            // Only the lead byte is skipped, so the byte that broke the sequence is read again as
            // a possible start: C3 41 gives U+FFFD and then "A".
            ++*at;
            return U'\uFFFD';
        }
        code = code << 6 | (byte(*at + i) & 0x3F);
    }
    *at += length;
    return code;
}

void append_cp437(std::string &out, char32_t code) {
    // Only the upper half is searched, since the caller has already written codes below 80h as
    // they are.
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
        if (cp437_code_point(uint8_t(byte)) == code) {
            out += char(byte);
            return;
        }
    }
    out += '?';
}

void append_ascii(std::string &out, char32_t code) {
    for (const AsciiSpelling &letter : kGermanLetters) {
        if (letter.letter == code) {
            out += letter.spelling;
            return;
        }
    }
    out += '?';
}

}  // namespace

TextEncoding encoding_of_codeset(std::string_view codeset) {
    std::string name = normalized(codeset);
    for (const CodesetName &known : kCodesets) {
        if (name == known.name) return known.encoding;
    }
    return TextEncoding::ascii;
}

TextEncoding encoding_of_locale_name(std::string_view locale) {
    size_t dot = locale.find('.');
    if (dot == std::string_view::npos) return TextEncoding::ascii;
    std::string_view codeset = locale.substr(dot + 1);
    // Without an "@" find returns npos, and substr then keeps the whole codeset.
    return encoding_of_codeset(codeset.substr(0, codeset.find('@')));
}

std::string encode_for_terminal(std::string_view utf8, TextEncoding encoding) {
    if (encoding == TextEncoding::utf8) return std::string(utf8);
    std::string out;
    for (size_t at = 0; at < utf8.size();) {
        char32_t code = next_character(utf8, &at);
        if (code < 0x80) {
            out += char(code);
        } else if (encoding == TextEncoding::latin1 && code <= 0xFF) {
            // Latin-1 bytes equal their code points up to FFh, so E4h is written for "ä".
            out += char(code);
        } else if (encoding == TextEncoding::cp437) {
            append_cp437(out, code);
        } else {
            // Latin-1 characters above FFh come here too and become "?", as the German letters all
            // lie below that.
            append_ascii(out, code);
        }
    }
    return out;
}

}  // namespace platform
