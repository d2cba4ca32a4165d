// Writes as stores into a shared map of the data file: the room that growing the file
// reserves, given back when the handle stops writing; a full disk at the growth; the room a
// writer leaves when it dies, which no reader takes for frames.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "fault_sweep.h"
#include "isam/check.h"
#include "isam_test_util.h"

namespace isamtest {
namespace {

constexpr uint16_t kRecordSize = 1024;

Bytes big_row(int16_t id) {
    Bytes r = row(id, "big");
    r.resize(kRecordSize, static_cast<uint8_t>('a' + id % 26));
    return r;
}

uint64_t size_of(const char *name) {
    return fs::file_size(name);
}

bool zeros_from(const Bytes &b, size_t at) {
    return std::all_of(b.begin() + static_cast<long>(at), b.end(),
                       [](uint8_t c) { return c == 0; });
}

// Runs `child` in a forked process and returns its exit code (-1 when it did not exit).
int in_child(const std::function<int()> &child) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(child());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class StoresTest : public RowFileTest {
   protected:
    // Ids of the records in the order of key 0.
    std::vector<int> ids() {
        std::vector<int> out;
        for (Bytes b = access(0, ISAM_FIRST, Bytes(kRecordSize)); isam_status == ISAM_OKAY;
             b = access(0, ISAM_NEXT, Bytes(kRecordSize))) {
            out.push_back(row_id(b));
        }
        return out;
    }
};

TEST_F(StoresTest, RoomReservedWhileWritingIsGivenBackWhenTheFileIsClean) {
    for (bool stores : {true, false}) {
        SCOPED_TRACE(stores ? "stores" : "write calls");
        StoresAllowed allowed(stores);
        create_open(kRecordSize, 200);
        insert(big_row(1));
        Bytes dat = read_file("rows.dat");
        EXPECT_EQ(dat.size() > f.eod, stores);
        EXPECT_TRUE(zeros_from(dat, f.eod));
        ASSERT_EQ(isam_flush(&f), ISAM_OKAY);
        EXPECT_EQ(size_of("rows.dat"), f.eod);
        // Growing again after a clean point, and past the first step.
        for (int16_t id = 2; id <= 100; ++id)
            insert(big_row(id));
        uint32_t eod = f.eod;
        ASSERT_EQ(isam_close(&f), ISAM_OKAY);
        EXPECT_EQ(size_of("rows.dat"), eod);
        isam_open(&f, "rows");
        ASSERT_EQ(isam_status, ISAM_OKAY);
        EXPECT_EQ(ids().size(), 100u);
        ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    }
}

// A file size limit stands in for a full disk: the growth fails as a write call would,
// the insert reports 11, and every acknowledged record is kept.
TEST_F(StoresTest, AFullDiskFailsTheGrowthWithElevenAndLosesNoAcknowledgedRecord) {
    create_open(kRecordSize, 200);
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    constexpr rlim_t kLimit = ISAM_HEADER_SIZE + 40 * 1024;
    const int fits = (kLimit - ISAM_HEADER_SIZE) / (8 + kRecordSize);
    int acknowledged = in_child([] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{kLimit, kLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 200;
        IsamFile w{};
        isam_open(&w, "rows");
        if (isam_status != ISAM_OKAY) return 201;
        int done = 0;
        for (int16_t id = 1; id <= 100; ++id) {
            Bytes r = big_row(id);
            isam_access(&w, r.data(), kRecordSize, 0, ISAM_INSERT);
            if (isam_status == ISAM_UNSPECIFIED) break;
            if (isam_status != ISAM_OKAY) return 202;
            ++done;
        }
        isam_close(&w);
        return done;
    });
    EXPECT_EQ(acknowledged, fits);  // the large step failed; exactly the frame's end fit
    isam_open(&f, "rows");
    if (isam_status == ISAM_FILE_DIRTY) {
        isam_reorganize("rows");
        ASSERT_EQ(isam_status, ISAM_OKAY);
        isam_open(&f, "rows");
    }
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(ids().size(), static_cast<size_t>(fits));
}

TEST_F(StoresTest, RoomLeftByAWriterThatDiedIsNeverTakenForFrames) {
    create_open(0, 200);
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    int status = in_child([] {
        IsamFile w{};
        isam_open(&w, "rows");
        for (int16_t id = 1; id <= 3; ++id) {
            Bytes r = big_row(id);
            isam_access(&w, r.data(), kRecordSize, 0, ISAM_INSERT);
            if (isam_status != ISAM_OKAY) return 1;
        }
        ::raise(SIGKILL);
        return 2;
    });
    ASSERT_EQ(status, -1);
    Bytes dat = read_file("rows.dat");
    uint32_t eod = get32(dat, 42);
    ASSERT_GT(dat.size(), eod);
    ASSERT_TRUE(zeros_from(dat, eod));

    {
        isam::check::Files files;
        std::string why;
        ASSERT_TRUE(isam::check::open_files("rows", files, why)) << why;
        isam::check::FrameWalk salvage = isam::check::walk_frames(files, eod, true);
        EXPECT_EQ(salvage.frames.size(), 3u);
        EXPECT_EQ(salvage.end, eod);
        isam::check::Report report = isam::check::check(files);
        EXPECT_EQ(report.problem_count, 1u);  // dirty, and nothing else
    }
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_FILE_DIRTY);
    isam_reorganize("rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(size_of("rows.dat"), eod);
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace isamtest
