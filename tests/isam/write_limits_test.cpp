// SPDX-License-Identifier: MIT
// Writes that do not fit: a file size limit, a full file system under a data file with
// holes, and a data file cut short. Each change that does not fit reports 11, the program
// lives, and no acknowledged record is lost or misread.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "isam_test_util.h"

namespace isamtest {
namespace {

constexpr uint16_t kRecordSize = 1024;

Bytes big_row(int16_t id) {
    Bytes r = row(id, "big");
    r.resize(kRecordSize, static_cast<uint8_t>('a' + id % 26));
    return r;
}

// Runs `child` in a forked process and returns its exit code; -1 when a signal ended it.
int in_child(const std::function<int()> &child) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(child());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Inserts big rows 1, 2, ... into "rows" until one is refused; returns how many were
// acknowledged, or 200 and up when something else went wrong.
int insert_until_refused(int most) {
    IsamFile w{};
    isam_open(&w, "rows");
    if (isam_status != ISAM_OKAY) return 201;
    int done = 0;
    for (int16_t id = 1; id <= most; ++id) {
        Bytes r = big_row(id);
        isam_access(&w, r.data(), kRecordSize, 0, ISAM_INSERT);
        if (isam_status == ISAM_UNSPECIFIED) break;
        if (isam_status != ISAM_OKAY) return 202;
        ++done;
    }
    isam_close(&w);
    return done;
}

class WriteLimitsTest : public RowFileTest {
   protected:
    // Ids of the records in the order of key 0, after a reorganization where the file
    // is dirty.
    std::vector<int> ids_after_recovery() {
        isam_open(&f, "rows");
        if (isam_status == ISAM_FILE_DIRTY) {
            isam_reorganize("rows");
            EXPECT_EQ(isam_status, ISAM_OKAY);
            isam_open(&f, "rows");
        }
        EXPECT_EQ(isam_status, ISAM_OKAY);
        std::vector<int> out;
        for (Bytes b = access(0, ISAM_FIRST, Bytes(kRecordSize)); isam_status == ISAM_OKAY;
             b = access(0, ISAM_NEXT, Bytes(kRecordSize))) {
            out.push_back(row_id(b));
        }
        return out;
    }
};

// Under a file size limit, the insert that would pass it reports 11 where the system would
// otherwise end the program with SIGXFSZ (not ignored here); every acknowledged record is
// kept, and every record that fits beside the log record that carries it fits.
TEST_F(WriteLimitsTest, AFileSizeLimitFailsTheChangeAndTheProgramLives) {
    create_open(kRecordSize, 200);
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    constexpr rlim_t kLimit = ISAM_HEADER_SIZE + 40 * 1024;
    const int fits = (kLimit - ISAM_HEADER_SIZE) / (8 + kRecordSize);
    int acknowledged = in_child([] {
        rlimit limit{kLimit, kLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 200;
        return insert_until_refused(100);
    });
    EXPECT_LE(acknowledged, fits);
    EXPECT_GE(acknowledged, fits - 2);
    std::vector<int> ids = ids_after_recovery();
    EXPECT_EQ(ids.size(), static_cast<size_t>(acknowledged));
}

// A limit lowered while the handle is open, below the data already there: the change
// reports 11 rather than ending the program, and the file keeps what it held.
TEST_F(WriteLimitsTest, ALimitLoweredAfterOpeningFailsTheChange) {
    create_open(kRecordSize, 200);
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    ASSERT_EQ(in_child([] { return insert_until_refused(3); }), 3);
    int status = in_child([] {
        IsamFile w{};
        isam_open(&w, "rows");
        if (isam_status != ISAM_OKAY) return 201;
        rlimit limit{ISAM_HEADER_SIZE / 2, ISAM_HEADER_SIZE / 2};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 200;
        Bytes r = big_row(9);
        isam_access(&w, r.data(), kRecordSize, 0, ISAM_INSERT);
        int inserted = isam_status;
        isam_close(&w);
        return inserted;
    });
    EXPECT_EQ(status, ISAM_UNSPECIFIED);
    EXPECT_EQ(ids_after_recovery(), (std::vector<int>{1, 2, 3}));
}

// A data file with holes (as sparse copies leave it) on a full file system: reads go on,
// and an insert into a free frame that lies in a hole, which needs a block, reports 11
// rather than ending the program with a bus error.
TEST_F(WriteLimitsTest, AFullFileSystemUnderASparseFileFailsTheChange) {
    fs::create_directory("small");
    if (::mount("tmpfs", "small", "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    struct Unmount {
        ~Unmount() { ::umount2("small", MNT_DETACH); }
    } unmount;
    constexpr uint16_t kLong = 9000;  // record 1's data covers the page at 4096 whole
    auto long_row = [](int16_t id) {
        Bytes r = row(id, "long");
        r.resize(kLong, static_cast<uint8_t>('a' + id));
        return r;
    };
    IsamDef d = row_def("small/rows", kLong);
    isam_create(&d);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    isam_open(&f, "small/rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    for (int16_t id = 1; id <= 3; ++id)
        insert(long_row(id));
    Bytes first = long_row(1);  // its frame at 208 becomes free, for the next insert
    isam_access(&f, first.data(), kLong, 0, ISAM_FIND);
    isam_access(&f, first.data(), kLong, 0, ISAM_DELETE);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    {
        int fd = ::open("small/rows.dat", O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 4096, 4096), 0);
        ::close(fd);
        std::ofstream filler("small/filler", std::ios::binary);
        std::string block(4096, 'x');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    int status = in_child([&] {
        IsamFile w{};
        isam_open(&w, "small/rows");
        if (isam_status != ISAM_OKAY) return 100 + isam_status;
        Bytes r(kLong);
        isam_access(&w, r.data(), kLong, 0, ISAM_FIRST);
        if (isam_status != ISAM_OKAY || row_id(r) != 2) return 150 + isam_status;
        r = long_row(4);
        isam_access(&w, r.data(), kLong, 0, ISAM_INSERT);
        int insert = isam_status;
        isam_close(&w);
        return insert;
    });
    EXPECT_EQ(status, ISAM_UNSPECIFIED);
}

// A data file cut short before its eod (a partial copy) has lost records: opening refuses
// it as damaged, so that no growth ever fills the cut part with zeros that read as records.
TEST_F(WriteLimitsTest, ADataFileCutBeforeItsEndOfDataIsRefused) {
    create_open(kRecordSize, 200);
    for (int16_t id = 1; id <= 5; ++id)
        insert(big_row(id));
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    Bytes dat = read_file("rows.dat");
    fs::resize_file("rows.dat", dat.size() - 100);
    isam_open(&f, "rows");
    EXPECT_EQ(isam_status, ISAM_CANNOT_OPEN);
    EXPECT_EQ(f.stream, nullptr);
    EXPECT_EQ(fs::file_size("rows.dat"), dat.size() - 100);
}

}  // namespace
}  // namespace isamtest
