// SPDX-License-Identifier: MIT
// How the host decides what the terminal can show and where the picture goes.
#include <gtest/gtest.h>

#include "platform/host/terminal_picture.h"
#include "platform/host/terminal_query.h"

using namespace platform;

namespace {

// One terminal answer with what the parser must read from it; typed is what remains once the
// recognised reports are taken out.
struct ReportCase {
    const char *name;
    std::string answer;
    bool answered, sixel, kitty;
    std::string typed;
};

TEST(TerminalQueryTest, AnswersTellTheProtocolsAndKeysAreKept) {
    const ReportCase cases[] = {
        {"sixel terminal", "\x1b[?62;4;9;22c", true, true, false, ""},
        {"no sixel", "\x1b[?1;2c", true, false, false, ""},
        {"4 only as part of another number", "\x1b[?64;42;14c", true, false, false, ""},
        {"kitty before the attributes", "\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", true, false, true, ""},
        {"kitty error", "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?62c", true, false, false, ""},
        {"keys typed around the answers",
         "ab\x1b[A\x1b[?4c"
         "cd",
         true, true, false, "ab\x1b[Acd"},
        {"no answer at all", "q", false, false, false, "q"},
        {"cut short", "\x1b[?62;4", false, false, false, "\x1b[?62;4"},
    };
    for (const ReportCase &c : cases) {
        // A fresh string for each case, so that keys kept from one answer cannot show up in the
        // next.
        std::string typed;
        GraphicsReport report = parse_graphics_report(c.answer, &typed);
        EXPECT_EQ(report.answered, c.answered) << c.name;
        EXPECT_EQ(report.sixel, c.sixel) << c.name;
        EXPECT_EQ(report.kitty, c.kitty) << c.name;
        EXPECT_EQ(typed, c.typed) << c.name;
        // Completeness must agree with answered: the answer cut short before its final "c" is
        // neither, and its bytes stay in typed.
        EXPECT_EQ(graphics_report_complete(c.answer), c.answered) << c.name;
    }
}

// The size holds columns and rows, then a cell's width and height in pixels, where 0 means
// unknown.
struct FrameCase {
    const char *name;
    TerminalSize size;
    bool pixels;
    PictureFrame frame;
};

TEST(TerminalPictureTest, PictureKeepsTheMonitorsShapeAndIsCentred) {
    // The wide terminal is limited by height: 50 rows of 16 are 800 pixels, 4:3 makes that 1066
    // wide, or 133 cells of 8, and (200 - 133) / 2 leaves 33 on the left. The narrow one is
    // limited by width: 400 pixels give 300 high, or 15 rows, with 17 above.
    const FrameCase cases[] = {
        // Cells of unknown size count as 10 x 20 pixels: 4:3 is 64 x 24 cells.
        {"80 x 24, symbols", {80, 24, 0, 0}, false, {8, 0, 64, 24}},
        {"80 x 24, pixels leave the last row", {80, 24, 0, 0}, true, {9, 0, 61, 23}},
        {"wide terminal", {200, 50, 8, 16}, false, {33, 0, 133, 50}},
        {"narrow terminal", {40, 50, 10, 20}, false, {0, 17, 40, 15}},
        {"one cell", {1, 1, 0, 0}, false, {0, 0, 1, 1}},
    };
    for (const FrameCase &c : cases) {
        PictureFrame frame = fit_picture(c.size, c.pixels);
        EXPECT_EQ(frame.left, c.frame.left) << c.name;
        EXPECT_EQ(frame.top, c.frame.top) << c.name;
        EXPECT_EQ(frame.columns, c.frame.columns) << c.name;
        EXPECT_EQ(frame.rows, c.frame.rows) << c.name;
    }
}

}  // namespace
