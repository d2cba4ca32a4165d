// SPDX-License-Identifier: MIT
// The launcher's own messages in the terminal's encoding, and their lines.
#include "platform/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console_format.h"

using namespace platform;

namespace {

// The part after the dot decides, whatever its case or hyphens, and an "@" suffix does not disturb
// it. A name without a codeset, or with one outside the three supported groups such as KOI8-R,
// falls back to ascii.
TEST(TerminalText, LocaleAndCodesetNamesGiveTheEncoding) {
    struct Case {
        const char *locale;
        TextEncoding encoding;
    };
    const Case cases[] = {
        {"C.UTF-8", TextEncoding::utf8},
        {"de_DE.utf8", TextEncoding::utf8},
        {"de_DE.UTF-8@euro", TextEncoding::utf8},
        {"de_DE.ISO-8859-1", TextEncoding::latin1},
        {"de_DE.iso885915@euro", TextEncoding::latin1},
        {"de_DE.CP1252", TextEncoding::latin1},
        {"de_DE.IBM437", TextEncoding::cp437},
        {"de_DE.cp850", TextEncoding::cp437},
        {"ru_RU.KOI8-R", TextEncoding::ascii},
        {"de_DE", TextEncoding::ascii},
        {"C", TextEncoding::ascii},
        {"POSIX", TextEncoding::ascii},
        {"", TextEncoding::ascii},
    };
    for (const Case &c : cases)
        EXPECT_EQ(encoding_of_locale_name(c.locale), c.encoding) << c.locale;
    // As nl_langinfo(CODESET) names them.
    EXPECT_EQ(encoding_of_codeset("UTF-8"), TextEncoding::utf8);
    // The C library's formal name for plain ASCII, as glibc reports it in the C locale.
    EXPECT_EQ(encoding_of_codeset("ANSI_X3.4-1968"), TextEncoding::ascii);
    EXPECT_EQ(encoding_of_codeset("ISO-8859-15"), TextEncoding::latin1);
}

// The dash has no place in three of the encodings and becomes a single "?", although it is three
// bytes in UTF-8. Only ascii spells the umlauts out, so its result is longer than the others.
TEST(TerminalText, GermanLettersInEachEncoding) {
    const std::string text = "Größe: lässt Übel äußern – ÄÖÜ";
    struct Case {
        TextEncoding encoding;
        std::string expected;
    };
    // The literals are split after some escapes because a hex escape takes in every hex digit that
    // follows: "\xDFe" would be read as one character.
    const Case cases[] = {
        {TextEncoding::utf8, text},
        {TextEncoding::latin1,
         "Gr\xF6\xDF"
         "e: l\xE4sst \xDC"
         "bel \xE4u\xDF"
         "ern ? \xC4\xD6\xDC"},
        {TextEncoding::cp437,
         "Gr\x94\xE1"
         "e: l\x84sst \x9A"
         "bel \x84u\xE1"
         "ern ? \x8E\x99\x9A"},
        {TextEncoding::ascii, "Groesse: laesst Uebel aeussern ? AeOeUe"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(encode_for_terminal(text, c.encoding), c.expected) << int(c.encoding);
    // Bytes that are no UTF-8 do not stop the rest.
    EXPECT_EQ(encode_for_terminal("a\xFF"
                                  "b\xC3",
                                  TextEncoding::ascii),
              "a?b?");
}

// The program's name first; the format's text encoded, the name put in as it is, "%s" in it
// included.
TEST(MessageLine, NameFormatAndTheHostsText) {
    // The one host text fills both "%s" places. Its byte 0xFC stays as it is, while the "ü" of the
    // format turns into "ue", and the "%s" inside the text is not expanded again.
    EXPECT_EQ(message_line("quelma-launcher", "Die Datei \"%s\" fehlt für %s.", "b\xFC%s",
                           TextEncoding::ascii),
              "quelma-launcher: Die Datei \"b\xFC%s\" fehlt fuer b\xFC%s.\n");
    struct Case {
        const char *argv0;
        const char *name;
    };
    // A trailing slash is skipped to reach the last real component; a path with no component at
    // all, like a null pointer, gives the fixed name.
    const Case cases[] = {
        {"/usr/bin/quelma-launcher", "quelma-launcher"},
        {"./launcher", "launcher"},
        {"launcher", "launcher"},
        {"bin/start/", "start"},
        {"", "quelma-launcher"},
        {"/", "quelma-launcher"},
        {nullptr, "quelma-launcher"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(program_base_name(c.argv0), c.name) << (c.argv0 ? c.argv0 : "(null)");
}

}  // namespace
