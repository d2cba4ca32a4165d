// SPDX-License-Identifier: MIT
// The launcher's own messages (written in UTF-8) in the encoding of the user's terminal,
// as the locale names it.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class TextEncoding {
    utf8,
    latin1,  // ISO 8859-1 or -15, or Windows-1252: the German letters at the same bytes
    cp437,   // a DOS terminal's (also code page 850, which has them at the same bytes)
    ascii,   // anything else: the C locale, or an encoding without the German letters
};

// The encoding that a codeset name stands for, as nl_langinfo(CODESET) gives it or as it
// follows the dot of a locale name: "UTF-8", "utf8", "ISO-8859-15", "CP437" and so on, in
// any case, with or without "-" and "_".
TextEncoding encoding_of_codeset(std::string_view codeset);

// The encoding that a locale's name gives, from its codeset ("de_DE.UTF-8@euro" gives UTF-8);
// a name without one ("C", "POSIX", "de_DE") gives ASCII.
TextEncoding encoding_of_locale_name(std::string_view locale);

// `utf8` in `encoding`. A character that it lacks becomes "?", but for the German letters,
// which ASCII writes as "ae", "oe", "ue", "Ae", "Oe", "Ue" and "ss".
std::string encode_for_terminal(std::string_view utf8, TextEncoding encoding);

}  // namespace platform
