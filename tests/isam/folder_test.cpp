// SPDX-License-Identifier: MIT
// The calls that name files relative to a folder of the caller's (isam_open_at and the
// others), and opening for reading only.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "isam_test_util.h"

namespace isamtest {
namespace {

// A record file "rows" in a folder below the test's own, reached through a descriptor.
class FolderTest : public RowFileTest {
   protected:
    void SetUp() override {
        RowFileTest::SetUp();
        write_rows({1, 2, 3}, "row");
        fs::create_directories("deep/folder");
        for (const char *file : {"rows.dat", "rows.idx"})
            fs::rename(file, fs::path("deep/folder") / file);
        folder_ = open("deep/folder", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder_, 0);
    }
    void TearDown() override {
        if (folder_ >= 0) close(folder_);
        RowFileTest::TearDown();
    }

    int folder_ = -1;
};

TEST_F(FolderTest, FilesAreNamedInTheFolderAndTheHandleOutlivesItsDescriptor) {
    isam_open_at(&f, folder_, "rows", 0);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    close(folder_);  // the handle holds the folder itself
    folder_ = -1;
    insert(row(4, "four", 4));
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    EXPECT_FALSE(fs::exists("rows.dat"));
    isam_open(&f, "deep/folder/rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(scan(0), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(FolderTest, ReorganizationWorksThroughATemporaryFileInThatFolder) {
    isam_open_at(&f, folder_, "rows", 0);
    access(0, ISAM_DELETE, access(0, ISAM_FIND, row(2, "")));
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    write_file("isam.tmp", Bytes{'b', 'u', 's', 'y'});  // the current folder's is not used
    isam_reorganize_at(folder_, "rows", 0);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(read_file("isam.tmp"), (Bytes{'b', 'u', 's', 'y'}));
    EXPECT_FALSE(fs::exists("deep/folder/isam.tmp"));
    EXPECT_EQ(fs::file_size("deep/folder/rows.dat"), 208u + 2 * (8 + kRowSize));
}

TEST_F(FolderTest, CreationAndOpenOrCreateNameTheFileInTheFolder) {
    IsamDef d = row_def("made");
    isam_create_at(folder_, &d, 0);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_TRUE(fs::exists("deep/folder/made.dat"));
    d.name = "other";
    isam_open_or_create_at(&f, folder_, &d, 0);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_TRUE(fs::exists("deep/folder/other.idx"));
    EXPECT_FALSE(fs::exists("other.dat"));
}

TEST_F(FolderTest, UnknownFlagsAreRefusedTouchingNothing) {
    IsamDef d = row_def("made");
    isam_create_at(folder_, &d, ISAM_READ_ONLY);
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    isam_reorganize_at(folder_, "rows", ISAM_READ_ONLY);
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    isam_open_at(&f, folder_, "rows", 0x80);
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    EXPECT_EQ(f.stream, nullptr);
    EXPECT_FALSE(fs::exists("deep/folder/made.dat"));
    EXPECT_FALSE(fs::exists("deep/folder/isam.tmp"));
}

// An absolute name is taken from the root, as openat(2) takes it, whatever the folder.
TEST_F(FolderTest, AnAbsoluteNameIgnoresTheFolder) {
    std::string absolute = fs::absolute("deep/folder/rows").string();
    isam_open_at(&f, folder_, absolute.c_str(), 0);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(scan(0), (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    isam_reorganize_at(folder_, absolute.c_str(), 0);
    EXPECT_EQ(isam_status, ISAM_OKAY);
}

// A descriptor that is no open folder is the caller's error, the same for every call; a
// null name names no file. Nothing is made either way.
TEST_F(FolderTest, BadFoldersAndNullNamesAreRefused) {
    int not_a_folder = open("deep/folder/rows.dat", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(not_a_folder, 0);
    IsamDef d = row_def("made");
    for (int bad : {-5, 9999, not_a_folder}) {
        SCOPED_TRACE(bad);
        isam_open_at(&f, bad, "rows", 0);
        EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
        isam_create_at(bad, &d, 0);
        EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
        isam_open_or_create_at(&f, bad, &d, 0);
        EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
        isam_reorganize_at(bad, "rows", 0);
        EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    }
    close(not_a_folder);
    isam_open(&f, nullptr);
    EXPECT_EQ(isam_status, ISAM_FILE_NOT_FOUND);
    isam_reorganize(nullptr);
    EXPECT_EQ(isam_status, ISAM_FILE_NOT_FOUND);
    d.name = nullptr;
    isam_create(&d);
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    isam_open_or_create(&f, &d);
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    EXPECT_EQ(f.stream, nullptr);
    EXPECT_FALSE(fs::exists("made.dat"));
}

// A new record file is a header and an empty index: an index left beside a data file
// that went missing is emptied when open-or-create makes the data file anew.
TEST_F(FolderTest, OpenOrCreateEmptiesAStaleIndex) {
    fs::remove("deep/folder/rows.dat");
    IsamDef d = row_def("rows");
    isam_open_or_create_at(&f, folder_, &d, 0);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(isam_record_count(&f), 0);
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    EXPECT_EQ(fs::file_size("deep/folder/rows.dat"), 208u);
    EXPECT_EQ(fs::file_size("deep/folder/rows.idx"), 0u);
}

// A write-protected file (a copy from a CD, say) opens for reading; nothing is written,
// also not at the close, and every change is refused.
TEST_F(FolderTest, AReadOnlyHandleReadsAWriteProtectedFileAndWritesNothing) {
    fs::permissions("deep/folder/rows.dat", fs::perms::owner_read);
    const Bytes dat = read_file("deep/folder/rows.dat");
    struct stat before {};
    ASSERT_EQ(stat("deep/folder/rows.dat", &before), 0);
    isam_open_at(&f, folder_, "rows", ISAM_READ_ONLY);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(scan(1), (std::vector<int>{1, 2, 3}));
    Bytes r = access(0, ISAM_FIND, row(2, ""));
    for (int16_t mode : {ISAM_INSERT, ISAM_UPDATE, ISAM_DELETE}) {
        isam_access(&f, r.data(), kRowSize, 0, mode);
        EXPECT_EQ(isam_status, ISAM_UNSPECIFIED) << mode;
    }
    EXPECT_EQ(isam_flush(&f), ISAM_OKAY);
    IsamFile g{};  // a reader beside it
    isam_open_at(&g, folder_, "rows", ISAM_READ_ONLY);
    EXPECT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(isam_close(&g), ISAM_OKAY);
    EXPECT_EQ(isam_close(&f), ISAM_OKAY);
    struct stat after {};
    ASSERT_EQ(stat("deep/folder/rows.dat", &after), 0);
    EXPECT_EQ(read_file("deep/folder/rows.dat"), dat);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_FALSE(fs::exists("deep/folder/rows.jnl"));
}

}  // namespace
}  // namespace isamtest
