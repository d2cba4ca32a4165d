// SPDX-License-Identifier: MIT
// isam_reason: what the files show about a failed call, with the way out.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "isam/io.h"
#include "isam_test_util.h"

namespace isamtest {
namespace {

std::string reason(const IsamFile *f, const char *name, uint16_t status) {
    char buf[1024];
    size_t n = isam_reason(f, AT_FDCWD, name, status, buf, sizeof buf);
    // The return value is the whole length of the text, so equality with strlen also shows that
    // 1024 bytes were enough.
    EXPECT_EQ(n, std::strlen(buf));
    return buf;
}

class ReasonTest : public RowFileTest {
   protected:
    // The rows file with ids 1 to 3: frames of 20 bytes at 208, 228, 248; eod 268; an index
    // of 72 bytes.
    void SetUp() override {
        RowFileTest::SetUp();
        write_rows({1, 2, 3}, "x");
    }

    // Opens "rows" into a fresh handle; returns the status.
    uint16_t open_status(const char *name = "rows") {
        IsamFile g{};
        isam_open(&g, name);
        // Taken before the close, which reports through isam_status too and could replace the
        // status of the open.
        uint16_t status = isam_status;
        if (g.stream) isam_close(&g);
        return status;
    }
};

struct Damage {
    const char *what;
    std::function<void()> apply;
    uint16_t status;      // what opening reports then
    const char *cause;    // what the reason names
    const char *way_out;  // and the way out, where there is one
};

TEST_F(ReasonTest, AFileThatDoesNotOpenIsToldWhyAndHowToRepairIt) {
    // The way out depends on what is lost. An index can be built again from the frames, so a bad
    // index or the dirty mark leads to compact; a damaged header or a short data file calls for a
    // salvaging dump that is loaded again; where there is no record file at all, none is offered.
    const Damage damages[] = {
        {"no data file", [] { fs::remove("rows.dat"); }, ISAM_FILE_NOT_FOUND,
         "there is no data file rows.dat", ""},
        {"a folder at the data file's name",
         [] {
             fs::remove("rows.dat");
             fs::create_directory("rows.dat");
         },
         ISAM_FILE_NOT_FOUND, "rows.dat is not a regular file", ""},
        {"no index file", [] { fs::remove("rows.idx"); }, ISAM_CANNOT_OPEN,
         "the index file rows.idx is missing", "isamtool compact rows"},
        {"an index file cut short", [] { fs::resize_file("rows.idx", 70); }, ISAM_CANNOT_OPEN,
         "the index file rows.idx holds 70 bytes, 72 for 3 records", "isamtool compact rows"},
        {"a text file",
         [] {
             write_file("rows.dat", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
         },
         ISAM_CANNOT_OPEN, "rows.dat is not a record file: it holds 6 bytes", ""},
        {"no magic",
         [] {
             Bytes b = read_file("rows.dat");
             b[0] = 'X';
             write_file("rows.dat", b);
         },
         ISAM_CANNOT_OPEN, "rows.dat is not a record file: it does not begin with \"isam\"", ""},
        {"a header that breaks a rule",
         [] {
             Bytes b = read_file("rows.dat");
             put16(b, 46, 11);  // nkeys
             write_file("rows.dat", b);
         },
         ISAM_CANNOT_OPEN, "rows.dat has a damaged header (",
         "isamtool dump --salvage rows | isamtool load rows --replace"},
        {"a data file cut short", [] { fs::resize_file("rows.dat", 250); }, ISAM_CANNOT_OPEN,
         "rows.dat is cut short: its records reach byte 268, the file holds 250",
         "isamtool dump --salvage rows | isamtool load rows --replace"},
        {"the dirty mark",
         [] {
             Bytes b = read_file("rows.dat");
             put16(b, 36, 0xFFFF);
             write_file("rows.dat", b);
         },
         ISAM_FILE_DIRTY, "rows is dirty: a program ended while changing it",
         "isamtool compact rows"},
    };
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.what);
        write_rows({1, 2, 3}, "x");
        if (fs::is_directory("rows.dat")) fs::remove("rows.dat");
        d.apply();
        ASSERT_EQ(open_status(), d.status);
        isam_status = 99;  // the reason leaves the status alone
        std::string text = reason(nullptr, "rows", d.status);
        EXPECT_EQ(isam_status, 99);
        EXPECT_NE(text.find(d.cause), std::string::npos) << text;
        // An empty way_out is found at position 0 of any string, so the cases without one pass
        // here unchecked.
        EXPECT_NE(text.find(d.way_out), std::string::npos) << text;
        // The next round's write_rows needs a regular file at this name, and the folder left by
        // one of the cases would be in its way.
        if (fs::is_directory("rows.dat")) fs::remove("rows.dat");
    }
}

TEST_F(ReasonTest, ANameTooLongForTheSystemIsSaidSo) {
    // 300 characters exceed the 255 bytes that common file systems allow for one name. The open
    // gives the same status as for a missing file, so the text has to tell the two apart.
    std::string name(300, 'n');
    ASSERT_EQ(open_status(name.c_str()), ISAM_FILE_NOT_FOUND);
    EXPECT_NE(reason(nullptr, name.c_str(), ISAM_FILE_NOT_FOUND).find("is too long for the system"),
              std::string::npos);
}

// A reorganization that damaged frames stop says where, and how to keep the records.
TEST_F(ReasonTest, BrokenFramesThatStopAReorganizationAreNamed) {
    Bytes b = read_file("rows.dat");
    // The frame at 248 has 12 data bytes and ends at 268, which is the eod. A length of 20 moves
    // its end to 248 + 8 + 20 = 276. The frames before it are whole, so 248 is the place to be
    // named.
    put32(b, 248 + 4, 20);  // the last frame runs past eod
    write_file("rows.dat", b);
    isam_reorganize("rows");
    ASSERT_EQ(isam_status, ISAM_UNSPECIFIED);
    std::string text = reason(nullptr, "rows", isam_status);
    EXPECT_NE(text.find("rows.dat is damaged: the frame at 248"), std::string::npos) << text;
    EXPECT_NE(text.find("isamtool dump --salvage rows"), std::string::npos) << text;
}

TEST_F(ReasonTest, AChangeThroughAReadOnlyHandleIsAnAttemptToWriteAReadOnlyFile) {
    isam_open_at(&f, AT_FDCWD, "rows", ISAM_READ_ONLY);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    Bytes r = row(9, "new");
    isam_access(&f, r.data(), kRowSize, 0, ISAM_INSERT);
    ASSERT_EQ(isam_status, ISAM_UNSPECIFIED);
    // Nothing in the files shows how they were opened, so the reason needs the handle here and not
    // a null pointer.
    EXPECT_EQ(reason(&f, "rows", isam_status),
              "attempt to write a read-only record file: it was opened read-only");
}

TEST_F(ReasonTest, AWriteProtectedDataFileIsToBeOpenedReadOnly) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write to any file";
    // The refused permission comes back as ISAM_FILE_NOT_FOUND, the status of a missing file too,
    // so it is the text that tells the user that the file exists.
    fs::permissions("rows.dat", fs::perms::owner_read | fs::perms::group_read);
    ASSERT_EQ(open_status(), ISAM_FILE_NOT_FOUND);
    EXPECT_EQ(reason(nullptr, "rows", ISAM_FILE_NOT_FOUND),
              "rows.dat is write-protected: open it read-only to read it (ISAM_READ_ONLY; "
              "readonly=True in Python)");
}

// A write that failed is told through the handle it failed on, whichever seam call it was.
TEST_F(ReasonTest, AFailedWriteIsToldThroughItsHandle) {
    bool told = false;
    // The test does not need to know which call of the insert writes the data: it lets the first
    // fail, then the second, up to the twentieth, until the failure is told as one of the data
    // file.
    for (long k = 1; k <= 20 && !told; ++k) {
        // Fresh files for each round, since a failed insert may leave them dirty or half changed.
        write_rows({1, 2, 3}, "x");
        isam_open(&f, "rows");
        ASSERT_EQ(isam_status, ISAM_OKAY);
        Bytes r = row(9, "new");
        isam::io::fail_call(k);
        isam_access(&f, r.data(), kRowSize, 0, ISAM_INSERT);
        // Switched off before the reason is asked for and the handle closed, so that the planned
        // failure can't hit those calls instead.
        isam::io::fail_call(0);
        told = isam_status == ISAM_UNSPECIFIED &&
               reason(&f, "rows", isam_status).find("a read or write of the data file failed") == 0;
        isam_close(&f);
    }
    EXPECT_TRUE(told);
}

// Another handle beside the writer may open and read the file, but its change is kept out;
// once the writer has flushed, it is a reader that keeps a reorganization out. Both are
// told that the file is in use, and that is all: waiting is all it takes.
TEST_F(ReasonTest, AFileThatAnotherHandleHoldsIsInUse) {
    isam_open(&f, "rows");
    Bytes r = row(9, "new");
    isam_access(&f, r.data(), kRowSize, 0, ISAM_INSERT);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    IsamFile g{};
    isam_open(&g, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    Bytes s = row(10, "more");
    isam_access(&g, s.data(), kRowSize, 0, ISAM_INSERT);
    ASSERT_EQ(isam_status, ISAM_UNSPECIFIED);
    ASSERT_EQ(isam_busy(), 1);
    EXPECT_EQ(reason(&g, "rows", isam_status), "rows is in use by another program");
    EXPECT_EQ(isam_close(&g), ISAM_OKAY);

    ASSERT_EQ(isam_flush(&f), ISAM_OKAY);
    isam_reorganize("rows");
    ASSERT_NE(isam_status, ISAM_OKAY);
    ASSERT_EQ(isam_busy(), 1);
    EXPECT_EQ(reason(nullptr, "rows", isam_status), "rows is in use by another program");
}

// As snprintf: the whole length back, the text cut to the buffer with its NUL, and where
// the files show nothing, the status's message.
TEST_F(ReasonTest, TheTextIsCutToTheBufferAndFallsBackToTheMessage) {
    fs::remove("rows.idx");
    // A null buffer of size 0 asks for the length alone. With 8 bytes the same length comes back,
    // and the text keeps 7 characters and its NUL.
    const size_t whole = isam_reason(nullptr, AT_FDCWD, "rows", ISAM_CANNOT_OPEN, nullptr, 0);
    char small[8];
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(isam_reason(nullptr, AT_FDCWD, "rows", ISAM_CANNOT_OPEN, small, sizeof small), whole);
    EXPECT_STREQ(small, "the ind");
    // The missing index explains a failed open but not this status, so the plain message is given
    // although the index is still gone.
    EXPECT_EQ(reason(nullptr, "rows", ISAM_RECORD_NOT_FOUND), "record not found");
    EXPECT_EQ(reason(nullptr, nullptr, ISAM_FILE_NOT_FOUND), "no record file is named");
    EXPECT_EQ(reason(nullptr, "rows", ISAM_OKAY), "okay");
}

}  // namespace
}  // namespace isamtest
