// SPDX-License-Identifier: MIT
// The DOS machine's last lines, as the launcher quotes them.
#include "platform/host/output_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::OutputTail;

namespace {

// Each piece is its own add() call, so the caller decides where the text is cut.
std::vector<std::string> tail_of(std::initializer_list<std::string_view> pieces) {
    OutputTail tail;
    for (std::string_view piece : pieces)
        tail.add(piece);
    return tail.lines();
}

using Lines = std::vector<std::string>;

// Blank lines take none of the three places: in "two, empty, three, four" the line "two" is still
// kept. A tab inside a line becomes a blank.
TEST(OutputTail, KeepsTheLastLinesThatSaySomething) {
    struct Case {
        const char *what;
        std::vector<std::string_view> pieces;
        Lines lines;
    };
    // Some literals are split because a hex escape takes every hex digit behind it: "\x07b" would
    // be one character. In the case split over pieces, "\x1b[" and "1m" must still be known as one
    // sequence, and the title ends at ESC and backslash, so only the "." behind it is text.
    const Case cases[] = {
        {"nothing", {}, {}},
        {"blank lines only", {"\n \n\t\r\n"}, {}},
        {"the last three", {"one\ntwo\n\nthree\nfour\n"}, {"two", "three", "four"}},
        {"an unfinished last line", {"one\ntwo\nthree\nfour"}, {"two", "three", "four"}},
        {"CR ends a line", {"progress 10%\rprogress 20%\r\n"}, {"progress 10%", "progress 20%"}},
        {"blanks at the ends", {"  Error:\tno device \n"}, {"Error: no device"}},
        {"control characters",
         {"a\x07"
          "b\x7f"
          "c\x01\n"},
         {"abc"}},
        {"escape sequences",
         {"\x1b[1;31mError\x1b[0m here\x1b(B\n\x1b]0;title\x07"
          "after title\n"},
         {"Error here", "after title"}},
        {"split over pieces",
         {"Err", "or\x1b[", "1m: un", "known\x1b]0;t", "\x1b\\.", "\n"},
         {"Error: unknown."}},
        {"bytes of UTF-8 stay", {"Ger\xC3\xA4t\n"}, {"Ger\xC3\xA4t"}},
    };
    for (const Case &c : cases) {
        OutputTail tail;
        for (std::string_view piece : c.pieces)
            tail.add(piece);
        EXPECT_EQ(tail.lines(), c.lines) << c.what;
    }
}

// However much is written, the room stays small: a long line is cut, and only the last
// lines are kept.
TEST(OutputTail, StaysSmallWhateverIsWritten) {
    OutputTail tail;
    const std::string line = std::string(1000, 'x') + "\n";
    for (int i = 0; i < 10000; ++i)
        tail.add(line);
    // This line pushes out the oldest of three cut lines, which leaves two.
    tail.add("the end\n");
    // What a cut line loses is dropped up to its line end; it does not go on as a line of its own.
    EXPECT_EQ(tail.lines(), (Lines{std::string(OutputTail::kLineLength, 'x'),
                                   std::string(OutputTail::kLineLength, 'x'), "the end"}));
    EXPECT_EQ(tail_of({std::string(5000, 'y')}), Lines{std::string(OutputTail::kLineLength, 'y')});
    // A cut never leaves half a character of UTF-8 behind.
    std::string umlauts;
    for (size_t i = 0; i < OutputTail::kLineLength; ++i)
        umlauts += "\xC3\xBC";
    // The "x" puts every two-byte character at an odd offset, so with an even limit the last one
    // would straddle it. If the limit were 10, "x" and four characters would stay, 9 bytes.
    EXPECT_EQ(tail_of({"x" + umlauts}),
              Lines{"x" + umlauts.substr(0, OutputTail::kLineLength - 2)});
    // Without the "x" the characters end exactly at the limit, and nothing more is given up.
    EXPECT_EQ(tail_of({umlauts}), Lines{umlauts.substr(0, OutputTail::kLineLength)});
}

}  // namespace
