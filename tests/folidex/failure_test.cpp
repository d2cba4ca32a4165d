// SPDX-License-Identifier: MIT
// Runs that end early or stop the listing: usage, page files that cannot be opened or
// read, and files whose keys or records the listing cannot use.
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

#include "isam/io.h"
#include "isam/isam.h"
#include "isam/locks.h"
#include "tests/folidex/folidex_fixture.h"
#include "tests/folidex/page_files.h"

namespace folidex_test {
namespace {

namespace fs = std::filesystem;
using FailureTest = FolidexTest;

const Bytes kFirst = page_bytes({0x01, 1, 'a', 668182029, 1, 2});
const std::string kFirstLine =
    "  01           1/a          1/2              Tue 05-Mar-1991 14:07:09\n";

TEST_F(FailureTest, TwoOrMoreArgumentsPrintUsageAndOpenNothing) {
    write_hand_file({.dirty = 0xFFFF, .records = {kFirst}});  // opening would report it
    for (std::vector<std::string> args : {std::vector<std::string>{"datesort", "datesort"},
                                          std::vector<std::string>{"a", "b", "c"}}) {
        Outcome run = run_folidex(args);
        EXPECT_EQ(run.out, kBanner + "\nUsage: Folidex [datesort]\n") << args.size() << " args";
        EXPECT_EQ(run.status, 0);
    }
}

// A page file that cannot be opened is a failure: the two error lines, and the library's
// status as the exit status, never 0.
TEST_F(FailureTest, PageFileThatCannotBeOpenedGivesTheReasonAndItsStatus) {
    struct Case {
        const char *what;
        std::function<void()> make;
        const char *reason;
        int status;
    } cases[] = {
        {"missing", [] {}, "file not found", ISAM_FILE_NOT_FOUND},
        {"only the index",
         [] { write_hand_file({.records = {kFirst}}), fs::remove(kPageDataFile); },
         "file not found", ISAM_FILE_NOT_FOUND},
        {"dirty", [] { write_hand_file({.dirty = 0xFFFF, .records = {kFirst}}); }, "file is dirty",
         ISAM_FILE_DIRTY},
        {"dirty 1", [] { write_hand_file({.dirty = 1, .records = {kFirst}}); }, "file is dirty",
         ISAM_FILE_DIRTY},
        {"bad magic", [] { write_hand_file({.magic = "ISAM", .records = {kFirst}}); },
         "cannot open file", ISAM_CANNOT_OPEN},
        {"short header",
         [] { write_hand_file({.records = {}}), fs::resize_file(kPageDataFile, 100); },
         "cannot open file", ISAM_CANNOT_OPEN},
        {"no index", [] { write_hand_file({.records = {kFirst}}), fs::remove(kPageIndexFile); },
         "cannot open file", ISAM_CANNOT_OPEN},
    };
    for (const Case &c : cases) {
        fs::remove_all("KOMDAT");
        c.make();
        for (std::vector<std::string> args : {std::vector<std::string>{}, {"datesort"}}) {
            Outcome run = run_folidex(args);
            EXPECT_EQ(run.out, open_error(c.reason)) << c.what;
            EXPECT_EQ(run.status, c.status) << c.what;
        }
    }
}

// While the kernel writes the page file, Folidex lists it as the kernel's last flush left
// it: a page inserted since is the kernel's own until its next flush.
TEST_F(FailureTest, PageFileThatTheKernelWritesIsListedAsLastFlushed) {
    write_library_file({kFirst});
    IsamFile writer{};
    isam_open(&writer, "KOMDAT\\ocspages");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    Bytes page = page_bytes({0x02, 2, 'b', 668182029, 1, 2});
    isam_access(&writer, page.data(), static_cast<uint16_t>(page.size()), 0, ISAM_INSERT);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    Outcome run = run_folidex({});
    EXPECT_EQ(run.out, head("001", "050") + kFirstLine);
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(isam_flush(&writer), ISAM_OKAY);
    run = run_folidex({});
    EXPECT_EQ(run.out,
              head("002", "050") + kFirstLine +
                  "  02           2/b          1/2              Tue 05-Mar-1991 14:07:09\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(isam_close(&writer), ISAM_OKAY);
}

// While the page file is held alone, as while it is reorganized, the reason says it is in
// use: waiting is all it takes.
TEST_F(FailureTest, PageFileHeldAloneSaysItIsInUse) {
    write_library_file({kFirst});
    isam::io::Owned data(
        isam::io::open(isam::io::Folder(), kPageDataFile, isam::io::Mode::read_write));
    ASSERT_TRUE(data);
    isam::io::Deadline now(0);
    ASSERT_EQ(isam::locks::hold_alone(data.get(), now), isam::locks::Got::ok);
    Outcome run = run_folidex({});
    EXPECT_EQ(run.out, open_error("file is in use by another program"));
    EXPECT_EQ(run.status, ISAM_CANNOT_OPEN);
    ASSERT_TRUE(data.close_now());
    EXPECT_EQ(run_folidex({}).out, head("001", "050") + kFirstLine);
}

TEST_F(FailureTest, WriteProtectedPageFileIsNotOpened) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write to any file";
    write_hand_file({.records = {kFirst}});
    fs::permissions(kPageDataFile, fs::perms::owner_read | fs::perms::group_read);
    Outcome run = run_folidex({});
    EXPECT_EQ(run.out, open_error("file not found"));
    EXPECT_EQ(run.status, ISAM_FILE_NOT_FOUND);
}

TEST_F(FailureTest, EmptyPageFileListsNoRecord) {
    write_library_file({});
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"datesort"}}) {
        Outcome run = run_folidex(args);
        EXPECT_EQ(run.out, head("000", "050"));
        EXPECT_EQ(run.status, 0);
    }
}

// 5049 bytes fit the buffer; the next record, one byte longer, ends the listing.
TEST_F(FailureTest, RecordLongerThanTheBufferEndsTheListing) {
    write_library_file({
        page_bytes({0x01, 3, 'a', 3, 1, 1}),
        page_bytes({0x01, 2, 'a', 2, 1, 1}, 5050 - 14),
        page_bytes({0x01, 1, 'a', 1, 1, 1}, 5049 - 14),
    });
    Outcome run = run_folidex({});
    EXPECT_EQ(run.out,
              head("003", "050") +
                  "  01           1/a          1/1              Thu 01-Jan-1970 00:00:01\n");
    EXPECT_EQ(run.status, 0);
}

TEST_F(FailureTest, FileWithOneKeyListedByLastAccessShowsNoRecord) {
    write_library_file({kFirst}, 1);
    Outcome sorted = run_folidex({"datesort"});
    EXPECT_EQ(sorted.out, head("001", "050"));
    EXPECT_EQ(sorted.status, 0);
    Outcome plain = run_folidex({});
    EXPECT_EQ(plain.out, head("001", "050") + kFirstLine);
    EXPECT_EQ(plain.status, 0);
}

// The second record's frame says it runs past the end of the file: reading it fails, and
// closing reports the error.
TEST_F(FailureTest, ReadErrorEndsTheListingAndClosingGivesTheExitStatus) {
    Bytes second = page_bytes({0x01, 2, 'a', 0, 1, 1});
    write_library_file({kFirst, second});
    std::fstream dat(kPageDataFile, std::ios::in | std::ios::out | std::ios::binary);
    uint32_t longer = static_cast<uint32_t>(second.size() + 2);
    dat.seekp(ISAM_HEADER_SIZE + 8 + kFirst.size() + 4);
    dat.write(reinterpret_cast<const char *>(&longer), 4);  // little-endian, as the file is
    dat.close();
    Outcome run = run_folidex({});
    EXPECT_EQ(run.out, head("002", "050") + kFirstLine);
    EXPECT_EQ(run.status, 11);
}

// A listing that could not be written is never a success, whichever way the run went:
// exit status 74, apart from every status of the library, and a message on standard error.
TEST_F(FailureTest, ListingThatCannotBeWrittenExits74) {
    const std::pair<const char *, std::vector<std::string>> runs[] = {
        {"listing", {}}, {"by last access", {"datesort"}}, {"usage", {"a", "b"}}};
    for (bool present : {true, false}) {
        if (present) write_library_file({kFirst});
        for (const auto &[what, args] : runs) {
            Outcome run = run_folidex_writing_to("/dev/full", args);
            EXPECT_EQ(run.status, 74) << what << (present ? "" : ", no page file");
            EXPECT_NE(run.err.find("Folidex: cannot write the listing"), std::string::npos)
                << what << ": " << run.err;
        }
        fs::remove_all("KOMDAT");
    }
}

// A reader that went away (Folidex | head) ends Folidex by SIGPIPE, silently, as it ends
// cat or ls; where SIGPIPE is ignored, the failed write is told and the status is 74.
TEST_F(FailureTest, ClosedPipeEndsBySigpipeUnlessItIsIgnored) {
    write_library_file({kFirst});
    Outcome killed = run_folidex_into_closed_pipe({}, false);
    EXPECT_EQ(killed.signal, SIGPIPE);
    EXPECT_EQ(killed.err, "");
    Outcome told = run_folidex_into_closed_pipe({}, true);
    EXPECT_EQ(told.signal, 0);
    EXPECT_EQ(told.status, 74);
    EXPECT_EQ(told.err, "Folidex: cannot write the listing: Broken pipe\n");
}

}  // namespace
}  // namespace folidex_test
