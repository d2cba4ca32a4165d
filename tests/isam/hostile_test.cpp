// SPDX-License-Identifier: MIT
// Folders that hold links and special files planted by someone else, damaged entries, and
// pairs of files that differ only in letter case.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "isam_test_util.h"

namespace isamtest {
namespace {

class HostileTest : public RowFileTest {
   protected:
    void SetUp() override {
        RowFileTest::SetUp();
        write_rows({1, 2, 3}, "row");
        write_file("victim", kVictim);
    }
    void TearDown() override {
        alarm(0);
        RowFileTest::TearDown();
    }

    // An update that moves no key, so that only the journal and the record are written.
    void update_row2() {
        Bytes r = access(0, ISAM_FIND, row(2, ""));
        ASSERT_EQ(isam_status, ISAM_OKAY);
        r[3] = 'X';
        isam_access(&f, r.data(), kRowSize, 0, ISAM_UPDATE);
    }

    const Bytes kVictim = {'m', 'i', 'n', 'e'};
};

TEST_F(HostileTest, LinksAtTheJournalAndTheTemporaryFileAreNeverWritten) {
    fs::create_symlink("victim", "rows.jnl");
    isam_open(&f, "rows");  // an existing journal that is not a regular file
    EXPECT_EQ(isam_status, ISAM_CANNOT_OPEN);
    isam_reorganize("rows");
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);

    fs::remove("rows.jnl");
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    fs::create_symlink("victim", "rows.jnl");  // planted while the file is open
    update_row2();  // its journal entry lies in the data file: the link is never touched
    EXPECT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(isam_close(&f), ISAM_OKAY);
    EXPECT_EQ(read_file("victim"), kVictim);
    fs::remove("rows.jnl");

    fs::remove("isam.tmp");  // left by the refused reorganization
    fs::create_symlink("victim", "isam.tmp");
    Bytes dat = read_file("rows.dat");
    isam_reorganize("rows");
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    EXPECT_EQ(read_file("rows.dat"), dat);
    EXPECT_TRUE(fs::is_symlink("isam.tmp"));
    EXPECT_EQ(read_file("victim"), kVictim);
}

// Another user who may write the folder puts a link in place of the index: the writer's
// close must not follow it into the file it aims at (a file of the writer's, say).
TEST_F(HostileTest, ALinkPlantedByAnotherUserIsNeverWrittenThrough) {
    if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root to make here";
    write_file("victim", kVictim);
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    insert(row(9, "nine", 9));
    fs::remove("rows.idx");
    fs::create_symlink("victim", "rows.idx");
    ASSERT_EQ(lchown("rows.idx", 4242, 4242), 0);
    EXPECT_EQ(isam_close(&f), ISAM_UNSPECIFIED);  // the index could not be saved
    EXPECT_EQ(read_file("victim"), kVictim);
    // The owner's own link is followed, as it always was.
    ASSERT_EQ(lchown("rows.idx", 0, 0), 0);
    isam_reorganize("rows");
    EXPECT_EQ(isam_status, ISAM_OKAY);
    EXPECT_NE(read_file("victim"), kVictim);
}

// A FIFO would block an open that waits for a writer; each call must come back at once
// (the alarm ends the test otherwise).
TEST_F(HostileTest, SpecialFilesAreRefusedWithoutBlocking) {
    fs::rename("rows.dat", "good.dat");
    fs::rename("rows.idx", "good.idx");
    struct Case {
        const char *fifo;
        uint16_t open, reorganize;
    } cases[] = {
        {"rows.dat", ISAM_FILE_NOT_FOUND, ISAM_FILE_NOT_FOUND},
        {"rows.idx", ISAM_CANNOT_OPEN, ISAM_UNSPECIFIED},  // the new index cannot be written
        {"rows.jnl", ISAM_CANNOT_OPEN, ISAM_UNSPECIFIED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fifo);
        fs::copy_file("good.dat", "rows.dat", fs::copy_options::overwrite_existing);
        fs::copy_file("good.idx", "rows.idx", fs::copy_options::overwrite_existing);
        fs::remove(c.fifo);
        ASSERT_EQ(mkfifo(c.fifo, 0600), 0);
        alarm(2);
        isam_open(&f, "rows");
        EXPECT_EQ(isam_status, c.open);
        isam_close(&f);
        isam_reorganize("rows");
        EXPECT_EQ(isam_status, c.reorganize);
        alarm(0);
        fs::remove(c.fifo);
    }
    // A folder where the data file should be is no file either; creation does not replace it.
    fs::remove("rows.dat");
    fs::create_directory("rows.dat");
    isam_open(&f, "rows");
    EXPECT_EQ(isam_status, ISAM_FILE_NOT_FOUND);
    IsamDef d = row_def("rows");
    isam_create(&d);
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    EXPECT_TRUE(fs::is_directory("rows.dat"));
}

// The same where the name's look-up lists folders: a FIFO or a folder that another case
// of the name finds, and a FIFO where a folder of the name should be.
TEST_F(HostileTest, SpecialFilesFoundWithoutCaseAreRefusedWithoutBlocking) {
    ASSERT_EQ(mkfifo("KOMDAT", 0600), 0);
    fs::create_directory("STORE");
    ASSERT_EQ(mkfifo("STORE/ROWS.DAT", 0600), 0);
    fs::create_directory("TREE");
    fs::create_directory("TREE/ROWS.DAT");
    for (const char *name : {"komdat\\rows", "store\\rows", "tree\\rows"}) {
        SCOPED_TRACE(name);
        alarm(2);
        isam_open(&f, name);
        EXPECT_EQ(isam_status, ISAM_FILE_NOT_FOUND);
        isam_reorganize(name);
        EXPECT_EQ(isam_status, ISAM_FILE_NOT_FOUND);
        IsamDef d = row_def(name);
        isam_create(&d);
        EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
        alarm(0);
    }
    EXPECT_EQ(fs::status("KOMDAT").type(), fs::file_type::fifo);
    EXPECT_EQ(fs::status("STORE/ROWS.DAT").type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_directory("TREE/ROWS.DAT"));
    EXPECT_EQ(std::distance(fs::directory_iterator("STORE"), fs::directory_iterator()), 1);
}

// An index entry must name the start of a live frame: an entry outside the data is refused
// at the opening; one on a free frame, inside a record whose bytes look like a frame head,
// or named twice by one key is refused before the handle's first change, so no write
// follows it. The handle reads on.
TEST_F(HostileTest, EntriesThatNameNoLiveFrameAreNeverWritten) {
    // Row 2's data carries a live mark and a length of 0 at its fifth byte.
    Bytes fake = row(2, "");
    put32(fake, 4, ISAM_LIVE);
    put32(fake, 8, 0);
    Bytes dat = read_file("rows.dat");
    const uint32_t kRow2 = 208 + 8 + kRowSize;
    std::copy(fake.begin(), fake.end(), dat.begin() + kRow2 + 8);
    write_file("rows.dat", dat);
    const Bytes idx = read_file("rows.idx");
    constexpr size_t kEntry0 = 2;  // the record offset of key 0's first entry
    Bytes freed = dat;
    put32(freed, 208, 0);  // row 1's frame freed behind the index's back
    struct Case {
        const char *what;
        uint32_t entry;
        const Bytes &data;
        uint16_t open_status;
    } cases[] = {
        {"before the frames", 0, dat, ISAM_CANNOT_OPEN},
        {"inside the header", 207, dat, ISAM_CANNOT_OPEN},
        {"at a frame's last bytes", get32(dat, kEod) - 4, dat, ISAM_CANNOT_OPEN},
        {"far past eod", 0x7FFFFFF0u, dat, ISAM_CANNOT_OPEN},
        {"inside a record that looks like a frame", kRow2 + 8 + 4, dat, ISAM_OKAY},
        {"a free frame", 208, freed, ISAM_OKAY},
        {"a frame that another entry names", get32(idx, kEntry0 + 6), dat, ISAM_OKAY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = idx;
        put32(bad, kEntry0, c.entry);
        write_file("rows.dat", c.data);
        write_file("rows.idx", bad);
        isam_open(&f, "rows");
        EXPECT_EQ(isam_status, c.open_status);
        if (isam_status != ISAM_OKAY) {
            EXPECT_EQ(read_file("rows.dat"), c.data);
            continue;
        }
        Bytes r = access(0, ISAM_FIRST);
        ASSERT_EQ(isam_status, ISAM_OKAY);
        isam_access(&f, r.data(), kRowSize, 0, ISAM_INSERT);
        EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
        for (int16_t mode : {ISAM_DELETE, ISAM_UPDATE}) {  // may be refused earlier, as 10 or 14
            isam_access(&f, r.data(), kRowSize, 0, mode);
            EXPECT_NE(isam_status, ISAM_OKAY) << mode;
        }
        access(0, ISAM_LAST);
        EXPECT_EQ(isam_status, ISAM_OKAY);
        EXPECT_EQ(isam_close(&f), ISAM_OKAY);
        Bytes after = read_file("rows.dat");  // the close rewrites only the header
        EXPECT_EQ(Bytes(after.begin() + 208, after.end()),
                  Bytes(c.data.begin() + 208, c.data.end()));
        EXPECT_EQ(read_file("rows.idx"), bad);
    }
}

// Data file and index file are paired by the case of the data file found.
TEST_F(HostileTest, TheIndexBesideTheDataFileFoundIsTheOneOfItsCase) {
    fs::create_directory("KOMDAT");
    fs::rename("rows.dat", "KOMDAT/OCSPAGES.DAT");
    fs::rename("rows.idx", "KOMDAT/OCSPAGES.IDX");
    write_file("KOMDAT/ocspages.idx", Bytes(7, 0xEE));  // another file's index, lower case
    isam_open(&f, "KOMDAT\\ocspages");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    insert(row(4, "four"));
    Bytes r = access(0, ISAM_FIND, row(2, ""));
    r[3] = 'X';
    isam_access(&f, r.data(), kRowSize, 0, ISAM_UPDATE);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    EXPECT_EQ(read_file("KOMDAT/ocspages.idx"), Bytes(7, 0xEE));
    EXPECT_EQ(fs::file_size("KOMDAT/OCSPAGES.IDX"), 4u * (2 + 8 + 2 + 3 * 4));
    isam_reorganize("KOMDAT\\ocspages");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    isam_open(&f, "KOMDAT\\ocspages");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(scan(0), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(read_file("KOMDAT/ocspages.idx"), Bytes(7, 0xEE));
}

// A data file that is a link is the user's choice: reorganization replaces what it points
// to and leaves the link in place.
TEST_F(HostileTest, ReorganizationOfALinkedDataFileReplacesItsTarget) {
    fs::create_directory("store");
    fs::rename("rows.dat", "store/real.dat");
    fs::create_symlink("store/real.dat", "rows.dat");
    isam_open(&f, "rows");
    Bytes r = access(0, ISAM_FIND, row(2, ""));
    isam_access(&f, r.data(), kRowSize, 0, ISAM_DELETE);
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    isam_reorganize("rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_TRUE(fs::is_symlink("rows.dat"));
    EXPECT_EQ(fs::file_size("store/real.dat"), 208u + 2 * (8 + kRowSize));
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(scan(0), (std::vector<int>{1, 3}));
}

}  // namespace
}  // namespace isamtest
