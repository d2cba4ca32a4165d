// SPDX-License-Identifier: MIT
// Listings of readable page files: order, line layout, counts and dates.
#include <filesystem>

#include "tests/folidex/folidex_fixture.h"
#include "tests/folidex/page_files.h"

namespace folidex_test {
namespace {

namespace fs = std::filesystem;
using ListingTest = FolidexTest;

// Key 0 compares the page number as a number (255 before 256), so the page key order,
// the access order and the insertion order all differ.
TEST_F(ListingTest, NoArgumentListsByPageKeyAndAnyOneArgumentByLastAccess) {
    // Stored as little-endian bytes, 255 starts with ff and 256 with 00, so a plain byte
    // comparison would put 256 first. The differing content lengths give frames of different
    // sizes, so no fixed record step would find them.
    write_library_file({
        page_bytes({0x01, 256, 'a', 711201600, 4, 1}, 300),   // Wed 15-Jul-1992 12:00:00
        page_bytes({0x0a, 12, 'b', 668182029, 3, 17}, 20),    // Tue 05-Mar-1991 14:07:09
        page_bytes({0x01, 255, 'z', 695476800, 2, 0}),        // Wed 15-Jan-1992 12:00:00
        page_bytes({0x01, 256, 'c', 707731750, 1, 9}, 4000),  // Fri 05-Jun-1992 08:09:10
    });
    // The host id counts before the page: page 12 of host 0a comes last although it is the
    // smallest number. The letter decides between the two records of page 256.
    const std::string by_page =
        head("004", "050") +
        "  01         255/z          2/0              Wed 15-Jan-1992 12:00:00\n"
        "  01         256/a          4/1              Wed 15-Jul-1992 12:00:00\n"
        "  01         256/c          1/9              Fri 05-Jun-1992 08:09:10\n"
        "  0a          12/b          3/17             Tue 05-Mar-1991 14:07:09\n";
    // Ascending seconds: 668182029, 695476800, 707731750, 711201600, so the oldest access comes
    // first.
    const std::string by_access =
        head("004", "050") +
        "  0a          12/b          3/17             Tue 05-Mar-1991 14:07:09\n"
        "  01         255/z          2/0              Wed 15-Jan-1992 12:00:00\n"
        "  01         256/c          1/9              Fri 05-Jun-1992 08:09:10\n"
        "  01         256/a          4/1              Wed 15-Jul-1992 12:00:00\n";
    Outcome plain = run_folidex({});
    EXPECT_EQ(plain.out, by_page);
    EXPECT_EQ(plain.status, 0);
    // Three unrelated texts must give the same order, so it is the presence of an argument that
    // counts and not its wording.
    for (const char *arg : {"datesort", "anything", ""}) {
        Outcome sorted = run_folidex({arg});
        EXPECT_EQ(sorted.out, by_access) << "argument '" << arg << "'";
        EXPECT_EQ(sorted.status, 0);
    }
}

// Hex host ids with leading zero, pages right-aligned (wider ones widen the field),
// versions right- and left-aligned, days with two digits, times after January 2038.
TEST_F(ListingTest, RecordLinesKeepTheirColumns) {
    // A hand-made file keeps its index entries in the order given here, so the lines are expected
    // in that order and not sorted by host id. The smallest page number is written as a
    // subtraction because 2147483648 does not fit an int. 2147483648u is one second past the
    // largest signed 32-bit time, and 4294967295u is the largest unsigned one.
    write_hand_file({.records = {
                         page_bytes({0x0a, 12345, 'b', 668182029, 3, 17}),
                         page_bytes({0xff, 7, 'z', 707731750, -1, -12}),
                         page_bytes({0x00, -2147483647 - 1, 'a', 0, 32767, -32768}),
                         page_bytes({0x80, 123456789, 'Z', 2147483648u, 100, 9999}),
                         page_bytes({0x01, 1, 'q', 4294967295u, 0, 0}),
                     }});
    Outcome run = run_folidex({});
    // The page field is nine wide and each version field five. -2147483648 takes eleven characters
    // and -32768 six, so the third line's date starts three columns further right than the others.
    EXPECT_EQ(run.out,
              head("005", "050") +
                  "  0a       12345/b          3/17             Tue 05-Mar-1991 14:07:09\n"
                  "  ff           7/z         -1/-12            Fri 05-Jun-1992 08:09:10\n"
                  "  00   -2147483648/a      32767/-32768          Thu 01-Jan-1970 00:00:00\n"
                  "  80   123456789/Z        100/9999           Tue 19-Jan-2038 03:14:08\n"
                  "  01           1/q          0/0              Sun 07-Feb-2106 06:28:15\n");
    EXPECT_EQ(run.status, 0);
}

TEST_F(ListingTest, DatesFollowTheTimeZoneAcrossDaylightSavingTime) {
    // Without the zone's data the C library cannot apply its rules, and the expected local hours
    // could not appear.
    if (!fs::exists("/usr/share/zoneinfo/Europe/Berlin")) {
        GTEST_SKIP() << "no time zone data (Debian package tzdata)";
    }
    // The second and third records are one second apart, yet their local times jump from 01:59:59
    // to 03:00:00, because the offset from UTC goes from one hour to two. Noon UTC accordingly
    // reads 13:00 in January and 14:00 in July.
    write_hand_file({.records = {
                         page_bytes({0x01, 1, 'a', 695476800, 1, 1}),  // 15 Jan 1992 12:00 UTC
                         page_bytes({0x01, 2, 'a', 701830799, 1, 1}),  // last second of winter
                         page_bytes({0x01, 3, 'a', 701830800, 1, 1}),  // first second of summer
                         page_bytes({0x01, 4, 'a', 711201600, 1, 1}),  // 15 Jul 1992 12:00 UTC
                         page_bytes({0x01, 5, 'a', 0, 1, 1}),
                     }});
    // The zone reaches only the child, through its environment; the test program keeps its own.
    Outcome run = run_folidex({}, "Europe/Berlin");
    EXPECT_EQ(run.out,
              head("005", "050") +
                  "  01           1/a          1/1              Wed 15-Jan-1992 13:00:00\n"
                  "  01           2/a          1/1              Sun 29-Mar-1992 01:59:59\n"
                  "  01           3/a          1/1              Sun 29-Mar-1992 03:00:00\n"
                  "  01           4/a          1/1              Wed 15-Jul-1992 14:00:00\n"
                  "  01           5/a          1/1              Thu 01-Jan-1970 01:00:00\n");
    EXPECT_EQ(run.status, 0);
}

TEST_F(ListingTest, CountsHaveAtLeastThreeDigits) {
    const std::string line =
        "  0a           5/e          1/2              Tue 05-Mar-1991 14:07:09\n";
    // Seven pads to 007 and zero to 000, while 1234 must come out whole: three digits are a
    // minimum, not a limit. The empty file still prints the full head and exits with 0.
    struct Case {
        size_t count;
        uint16_t max;
        const char *count_text, *max_text;
    } cases[] = {{7, 500, "007", "500"}, {0, 1234, "000", "1234"}, {1234, 1234, "1234", "1234"}};
    for (const Case &c : cases) {
        HandFile file;
        file.maxrec = c.max;
        // Every record is the same, keys included, so one line repeated `count` times is the whole
        // expected listing.
        file.records.assign(c.count, page_bytes({0x0a, 5, 'e', 668182029, 1, 2}));
        // Each case overwrites the pair left by the one before, in the same folder.
        write_hand_file(file);
        std::string expected = head(c.count_text, c.max_text);
        for (size_t i = 0; i < c.count; ++i)
            expected += line;
        Outcome run = run_folidex({});
        EXPECT_EQ(run.out, expected) << c.count << " records";
        EXPECT_EQ(run.status, 0);
    }
}

// A record that ends before the printed fields shows zeros there, not the previous record.
TEST_F(ListingTest, ShortRecordShowsZerosNotTheRecordBefore) {
    Bytes key_only = page_bytes({0x01, 6, 'b', 0, 0, 0});
    // Six bytes hold the host id, the four-byte page number and the letter, which is exactly the
    // page key; the time and both versions are cut off.
    key_only.resize(6);
    // The access key would cover bytes 6 to 9, past the short record's end, so this file has the
    // page key alone. The first record's time and versions are not zero, so any leftovers would
    // show in the second line.
    write_hand_file(
        {.keys = {kPageKey}, .records = {page_bytes({0x01, 5, 'a', 668182029, 3, 17}), key_only}});
    Outcome run = run_folidex({});
    EXPECT_EQ(run.out,
              head("002", "050") +
                  "  01           5/a          3/17             Tue 05-Mar-1991 14:07:09\n"
                  "  01           6/b          0/0              Thu 01-Jan-1970 00:00:00\n");
    EXPECT_EQ(run.status, 0);
}

TEST_F(ListingTest, UpperCaseCopyFromDosDiskIsFound) {
    write_hand_file({.records = {page_bytes({0x2f, 4711, 'k', 668182029, 8, 2})}});
    // The files are renamed before their folder, because these paths still lead through KOMDAT.
    // The result has a lower-case folder with upper-case files in it, so neither part matches the
    // usual spelling.
    fs::rename(kPageDataFile, "KOMDAT/OCSPAGES.DAT");
    fs::rename(kPageIndexFile, "KOMDAT/OCSPAGES.IDX");
    fs::rename("KOMDAT", "komdat");
    Outcome run = run_folidex({});
    EXPECT_EQ(run.out,
              head("001", "050") +
                  "  2f        4711/k          8/2              Tue 05-Mar-1991 14:07:09\n");
    EXPECT_EQ(run.status, 0);
}

}  // namespace
}  // namespace folidex_test
