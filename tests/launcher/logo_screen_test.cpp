// SPDX-License-Identifier: MIT
// The logo screen on the fake platform: the calls it makes, in order, for each adapter
// and each way it can end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "launcher/logo_screen.h"
#include "platform/fake/fake_platform.h"

using platform::kAdapterEga;
using platform::kAdapterHercules;
using platform::kAdapterVga;
using Calls = std::vector<std::string>;

using namespace launcher;

namespace {

// An 8 x 2 image in the 4-plane layout: 4 + 2 rows x 4 planes x 1 byte.
const std::string kSmallLogo = std::string("\x08\x01\x00\x01\x02\x01\x00\x01", 8) +
                               std::string("\xF0\x08", 2);  // then 8 bytes of F0

// Joins the log from the first call that starts with `first` through to the end, one call per
// line. Later calls are kept whether they match or not, so comparing the result for equality also
// proves that nothing else followed. Without a match the result is empty.
std::string calls_from(const std::string &first) {
    std::string joined;
    bool started = false;
    for (const std::string &call : fake::state().calls) {
        started = started || call.rfind(first, 0) == 0;
        if (started) joined += call + "\n";
    }
    return joined;
}

int count_calls(const std::string &prefix) {
    int n = 0;
    // rfind with position 0 can match only at the start of the string, so this counts calls that
    // begin with the prefix, not calls that contain it.
    for (const std::string &call : fake::state().calls)
        n += call.rfind(prefix, 0) == 0;
    return n;
}

bool called(const std::string &prefix) {
    return count_calls(prefix) > 0;
}

// The logo palette as 6-bit red, green, blue, each colour one value with red in the lowest
// byte: 0 black; 1 to 8 and 12, 13 grey 21; 9 red 63, 21, 21; 10, 11 bronze 48, 32, 0; 14
// grey 42; 15 white.
Calls palette_calls() {
    const uint32_t colours[16] = {0x000000, 0x151515, 0x151515, 0x151515, 0x151515, 0x151515,
                                  0x151515, 0x151515, 0x151515, 0x15153F, 0x002030, 0x002030,
                                  0x151515, 0x151515, 0x2A2A2A, 0x3F3F3F};
    Calls calls;
    // The log holds the colours in decimal: grey 0x151515 appears as 21 * 65536 + 21 * 256 + 21 =
    // 1381653.
    for (int i = 0; i < 16; ++i)
        calls.push_back("display_remap_palette(" + std::to_string(i) + ", " +
                        std::to_string(colours[i]) + ")");
    return calls;
}

// The three title lines on consecutive rows from `row` on. Each column is (80 - length) / 2
// rounded down: 43 characters start at 18, 9 at 35 and 18 at 31.
Calls title_calls(int row) {
    return {
        "display_set_text_position(" + std::to_string(row) + ", 18)",
        "display_out_text(\"K O M M U N I K A T I O N S P R O G R A M M\")",
        "display_set_text_position(" + std::to_string(row + 1) + ", 35)",
        "display_out_text(\"Norbankia\")",
        "display_set_text_position(" + std::to_string(row + 2) + ", 31)",
        "display_out_text(\"Version 1.1   1992\")",
    };
}

class LogoScreenTest : public ::testing::Test {
   protected:
    void SetUp() override {
        fake::reset();
        // The first reading starts the wait. 105 is 5 seconds in, so the keyboard is looked at
        // once; 110 makes ten seconds and ends it.
        fake::state().clock_readings = {100, 105, 110};  // the wait runs out
    }
    void TearDown() override {
        // Each file opened and each block taken must have been given back, however the screen
        // ended.
        EXPECT_EQ(fake::state().open_files, 0);
        EXPECT_EQ(fake::state().open_blocks, 0);
    }
};

TEST_F(LogoScreenTest, EgaTakesTheFirstAttemptAndDrawsEverythingInOrder) {
    fake::state().files["prgdat\\logo.ega"] = kSmallLogo;
    show_logo_screen(kAdapterEga);

    Calls expected = {"display_set_mode_rows(16, 25)", "display_get_config()",
                      "display_set_text_window(1, 1, 24, 79)"};
    for (const std::string &call : palette_calls())
        expected.push_back(call);
    // The image buffer is taken before the file's length is asked for; the second block is the
    // length itself, 10 bytes. The first four pairs decode to 08 00 02 00, low byte first, which
    // gives the 8 and 2 passed to display_put_image.
    for (const char *call :
         {"file_open_read(\"prgdat\\logo.ega\")", "memory_allocate(160000)", "file_length()",
          "memory_allocate(10)", "file_read(10)", "file_close()", "display_set_active_page(0)",
          "display_put_image(0, 0, 8, 2, 160000, 3)", "display_set_text_color(14)",
          "display_set_bk_color(0)"}) {
        expected.push_back(call);
    }
    for (const std::string &call : title_calls(21))
        expected.push_back(call);
    // Both blocks go back before the wait begins, so no memory is held while the screen stands.
    // The last clock reading ends the wait without another look at the keyboard.
    for (const char *call : {"memory_release()", "memory_release()", "clock_seconds()",
                             "clock_seconds()", "key_waiting()", "clock_seconds()"}) {
        expected.push_back(call);
    }
    EXPECT_EQ(fake::state().calls, expected);
}

struct RowAnswerCase {
    const char *name;
    int16_t adapter;
    // Row counts the fake returns from display_set_mode_rows, one per attempt. 0 stands for a
    // refused mode.
    std::vector<int16_t> answers;
    Calls attempts;
    // Row of the first title line, which follows the rows in effect: 21 for 25 rows, 25 for 30, 51
    // for 60.
    int title_row;
};

TEST_F(LogoScreenTest, RowCountsAreTriedUntilOneIsGranted) {
    // The counts asked are 25, 30, 43, 50 and 60, and only an answer equal to the count asked ends
    // the search. Answering 25 with 30 is therefore no success, though the next attempt, asking
    // for 30, is. When no attempt succeeds the screen is still shown, with its titles from row 21.
    const RowAnswerCase cases[] = {
        {"VGA answers 25 with 30",
         kAdapterVga,
         {30, 30},
         {"display_set_mode_rows(18, 25)", "display_set_mode_rows(18, 30)"},
         25},
        {"never the count asked",
         kAdapterVga,
         {30, 25, 25, 25, 25},
         {"display_set_mode_rows(18, 25)", "display_set_mode_rows(18, 30)",
          "display_set_mode_rows(18, 43)", "display_set_mode_rows(18, 50)",
          "display_set_mode_rows(18, 60)"},
         21},
        {"mode refused every time",
         kAdapterHercules,
         {0, 0, 0, 0, 0},
         {"display_set_mode_rows(8, 25)", "display_set_mode_rows(8, 30)",
          "display_set_mode_rows(8, 43)", "display_set_mode_rows(8, 50)",
          "display_set_mode_rows(8, 60)"},
         21},
        {"Hercules", kAdapterHercules, {}, {"display_set_mode_rows(8, 25)"}, 21},
        {"granted at the last attempt",
         kAdapterVga,
         {30, 25, 25, 25, 60},
         {"display_set_mode_rows(18, 25)", "display_set_mode_rows(18, 30)",
          "display_set_mode_rows(18, 43)", "display_set_mode_rows(18, 50)",
          "display_set_mode_rows(18, 60)"},
         51},
    };
    for (const RowAnswerCase &c : cases) {
        // Each case needs an empty log and fresh clock readings, as the fixture itself calls SetUp
        // only once per test.
        SetUp();
        fake::state().files["prgdat\\logo.vga"] = kSmallLogo;
        fake::state().files["prgdat\\logo.hgc"] = kSmallLogo;
        fake::state().row_answers = {c.answers.begin(), c.answers.end()};
        show_logo_screen(c.adapter);
        Calls attempts(fake::state().calls.begin(),
                       fake::state().calls.begin() + long(c.attempts.size()));
        EXPECT_EQ(attempts, c.attempts) << c.name;
        // The call right after the expected attempts must be the configuration query; one attempt
        // too many would stand in its place.
        EXPECT_EQ(fake::state().calls[c.attempts.size()], "display_get_config()") << c.name;
        std::string titles;
        for (const std::string &call : title_calls(c.title_row))
            titles += call + "\n";
        // Searching for the joined lines requires the six title calls to be adjacent and in order,
        // while the calls of the wait may follow.
        EXPECT_NE(calls_from("display_set_text_position").find(titles), std::string::npos)
            << c.name;
        // Hercules gets no palette calls at all, VGA one for each of the 16 colours.
        EXPECT_EQ(count_calls("display_remap_palette"), c.adapter == kAdapterVga ? 16 : 0)
            << c.name;
    }
}

TEST_F(LogoScreenTest, AdaptersWithoutLogoTouchNothing) {
    for (int16_t adapter : {0x01, 0x02, 0x10, 0x42, 0x44, 0x48, 0x00}) {
        fake::reset();
        show_logo_screen(adapter);
        // An empty log means that not even a mode was set or the clock read: the screen returns at
        // once.
        EXPECT_EQ(fake::state().calls, Calls{}) << adapter;
    }
}

struct EarlyEndCase {
    const char *name;
    // Keeps a missing file apart from one that exists with empty contents.
    bool has_file;
    std::string contents;
    bool memory_fails;
    Calls last_calls;  // the logo screen's calls from opening the file on
};

TEST_F(LogoScreenTest, FailuresEndBeforeImageTitlesAndWait) {
    const std::string open = "file_open_read(\"prgdat\\logo.vga\")";
    // What is cleaned up depends on how far the reader got. Without the image buffer there is only
    // the file to close. With an empty file the image buffer is already held, so its one release
    // comes before the close.
    const EarlyEndCase cases[] = {
        {"missing file", false, "", false, {open}},
        {"no memory", true, kSmallLogo, true, {open, "memory_allocate(160000)", "file_close()"}},
        {"empty file",
         true,
         "",
         false,
         {open, "memory_allocate(160000)", "file_length()", "memory_allocate(0)",
          "memory_release()", "file_close()"}},
    };
    for (const EarlyEndCase &c : cases) {
        SetUp();
        if (c.has_file) fake::state().files["prgdat\\logo.vga"] = c.contents;
        fake::state().memory_fails = c.memory_fails;
        show_logo_screen(kAdapterVga);
        std::string expected;
        for (const std::string &call : c.last_calls)
            expected += call + "\n";
        // The comparison runs to the end of the log, so an image, a title or a text colour set
        // after the failure would show up here.
        EXPECT_EQ(calls_from("file_open_read"), expected) << c.name;
        EXPECT_EQ(count_calls("display_remap_palette"), 16) << c.name;  // set before the file
        EXPECT_FALSE(called("clock_seconds")) << c.name;
        // Checks for leaks after each case, because the next SetUp resets the counts of open files
        // and blocks.
        TearDown();
    }
}

// A missing logo on a VGA: into mode 18 and straight back to the saved mode.
TEST_F(LogoScreenTest, LauncherRestoresTheDisplayAfterAMissingLogo) {
    platform::image_lay_out_chain(fake::state().memory, 400000);
    // The display state the launcher finds at its start; the mode and the 25 rows set after the
    // failed open must bring it back.
    fake::state().display = {80, 25, platform::kModeColourText, kAdapterVga};
    EXPECT_EQ(run_launcher(), kExitKernelNotStarted);
    EXPECT_EQ(calls_from("file_open_read"),
              "file_open_read(\"prgdat\\logo.vga\")\n"
              "display_set_mode(3)\n"
              "display_set_text_rows(25)\n"
              "bios_set_cursor_shape(1543)\n"
              "program_replace(\"kernel.exe\", \"kernel.exe\")\n"
              "console_error()\n");
    // Index 3 relies on the launcher making exactly three calls before the logo screen sets its
    // mode.
    EXPECT_EQ(fake::state().calls[3], "display_set_mode_rows(18, 25)");
}

TEST_F(LogoScreenTest, FileIsReadInPiecesOfAtMost65535Bytes) {
    // Pairs of count 0 throughout: nothing is decoded, the image stays zero (width 0).
    fake::state().files["prgdat\\logo.ega"] = std::string(65535 * 2 + 10, '\0');
    show_logo_screen(kAdapterEga);
    EXPECT_EQ(calls_from("file_read"),
              "file_read(65535)\nfile_read(65535)\nfile_read(10)\nfile_close()\n"
              "display_set_active_page(0)\n"
              "display_put_image(0, 0, 0, 0, 160000, 3)\n"
              "display_set_text_color(14)\n"
              "display_set_bk_color(0)\n" +
                  calls_from("display_set_text_position"));
    // No image, but the title lines and the wait.
    EXPECT_EQ(count_calls("display_out_text"), 3);
    EXPECT_TRUE(called("key_waiting"));
}

// Only pairs of count 0 could matter past twice the image buffer's size: the file is read
// no further, and no buffer for the rest is taken.
TEST_F(LogoScreenTest, LongFileIsReadOnlyAsFarAsItCanFillTheImage) {
    // Two bytes over the limit of 320000, the length at which pairs of count 1 fill 160000 image
    // bytes. Four pieces of 65535 make 262140, which leaves 57860 for the fifth.
    fake::state().files["prgdat\\logo.ega"] = std::string(2 * 160000 + 2, '\0');
    show_logo_screen(kAdapterEga);
    EXPECT_TRUE(called("memory_allocate(320000)"));
    EXPECT_EQ(calls_from("file_read"),
              "file_read(65535)\nfile_read(65535)\nfile_read(65535)\nfile_read(65535)\n"
              "file_read(57860)\nfile_close()\n" +
                  calls_from("display_set_active_page"));
}

// Pairs that decode to more than the image buffer holds stop at its end (the sanitizer
// build sees any write past it).
TEST_F(LogoScreenTest, OversizedLogoStaysInsideTheImageBuffer) {
    std::string logo = kSmallLogo;
    // 1000 runs of 255 add 255000 bytes to the 12 of the small logo, well past the 160000 of the
    // buffer. The header comes first and is decoded whole, so the size drawn remains 8 x 2.
    for (int i = 0; i < 1000; ++i)
        logo += std::string("\xAA\xFF", 2);
    fake::state().files["prgdat\\logo.ega"] = logo;
    show_logo_screen(kAdapterEga);
    EXPECT_TRUE(called("display_put_image(0, 0, 8, 2, 160000, 3)"));
}

struct WaitCase {
    const char *name;
    std::vector<uint32_t> clock;
    Calls wait_calls;
    // How many of the two queued keys remain: 1 after a key ended the wait, 2 when time did.
    size_t keys_left;
};

TEST_F(LogoScreenTest, WaitEndsAtTenSecondsOrAtAKeyWhichIsConsumed) {
    // The time is checked before the keyboard, so at 110 - 100 = 10 seconds the wait ends with
    // both keys still queued. In the last case 86408 - 86399 is 9, so the keyboard is still looked
    // at, a key is read and the third reading goes unused.
    const WaitCase cases[] = {
        {"key before the wait",
         {100, 100},
         {"clock_seconds()", "clock_seconds()", "key_waiting()", "key_read()"},
         1},
        {"key after ten seconds", {100, 110}, {"clock_seconds()", "clock_seconds()"}, 2},
        {"clock past midnight's rise",
         {86399, 86408, 86409},
         {"clock_seconds()", "clock_seconds()", "key_waiting()", "key_read()"},
         1},
    };
    for (const WaitCase &c : cases) {
        SetUp();
        fake::state().files["prgdat\\logo.vga"] = kSmallLogo;
        // Replaces the readings from SetUp, so this must come after it.
        fake::state().clock_readings = {c.clock.begin(), c.clock.end()};
        fake::state().keys = {'x', 'y'};
        show_logo_screen(kAdapterVga);
        std::string expected;
        for (const std::string &call : c.wait_calls)
            expected += call + "\n";
        EXPECT_EQ(calls_from("clock_seconds"), expected) << c.name;
        EXPECT_EQ(fake::state().keys.size(), c.keys_left) << c.name;
    }
}

}  // namespace
