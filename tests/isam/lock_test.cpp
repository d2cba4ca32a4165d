// SPDX-License-Identifier: MIT
// Locks between handles: each rule is tried with the other handle in this program and in
// another program (a child process), since the locks must hold the same between both.
// Readers beside a writer read its last checkpoint; one writer at a time; creation and
// reorganization need the file alone.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "isam/io.h"
#include "isam_test_util.h"

namespace isamtest {
namespace {

enum class Where { here, other_program };

// A second handle on "rows", held either in this process or in a child process that keeps
// it until it is released or killed.
class OtherHandle {
   public:
    explicit OtherHandle(Where where) : where_(where) {}
    ~OtherHandle() { release(); }

    // Opens "rows" (reading only) and, with `write`, inserts a row without closing.
    // Returns the status of the last call.
    uint16_t hold(bool write) {
        if (where_ == Where::here) return open_and_write(&f_, write);
        int up[2], down[2];
        if (pipe(up) != 0 || pipe(down) != 0) return 0xFFFF;
        pid_ = fork();
        if (pid_ == 0) {
            IsamFile f{};
            auto status = static_cast<uint8_t>(open_and_write(&f, write));
            char go;
            if (write_all(up[1], status) && read(down[0], &go, 1) == 1) isam_close(&f);
            _exit(0);
        }
        close(up[1]);
        close(down[0]);
        to_child_ = down[1];
        uint8_t status = 0xFF;
        if (read(up[0], &status, 1) != 1) status = 0xFF;
        close(up[0]);
        return status;
    }

    // Closes the handle (the child closes it and ends).
    void release() {
        if (where_ == Where::here) {
            if (f_.stream) isam_close(&f_);
            return;
        }
        if (pid_ <= 0) return;
        write_all(to_child_, 1);
        finish();
    }

    // Kills the child mid-write: no close, no flush.
    void kill_program() {
        ASSERT_EQ(where_, Where::other_program);
        ::kill(pid_, SIGKILL);
        finish();
    }

   private:
    static uint16_t open_and_write(IsamFile *f, bool write) {
        isam_open(f, "rows");
        if (isam_status != ISAM_OKAY || !write) return isam_status;
        Bytes r = row(99, "other");
        isam_access(f, r.data(), kRowSize, 0, ISAM_INSERT);
        return isam_status;
    }
    static bool write_all(int fd, uint8_t byte) { return ::write(fd, &byte, 1) == 1; }
    void finish() {
        close(to_child_);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    Where where_;
    IsamFile f_{};
    pid_t pid_ = -1;
    int to_child_ = -1;
};

// Everything a refused change must leave as it was: the counts, the positions and lengths
// of every key, and the entries in use.
Bytes state_of(const IsamFile &f) {
    Bytes s(16, 0);
    put16(s, 0, f.nrec);
    put16(s, 2, f.dirty);
    put32(s, 4, f.eod);
    put32(s, 8, f.freehead);
    for (int k = 0; k < f.nkeys; ++k) {
        const IsamKey &key = f.keys[k];
        Bytes fields(4, 0);
        put16(fields, 0, key.pos);
        put16(fields, 2, key.curlen);
        append(s, fields);
        append(s, Bytes(key.index, key.index + f.nrec * (key.klen + 4)));
    }
    return s;
}

class LockTest : public RowFileTest, public ::testing::WithParamInterface<Where> {
   protected:
    void SetUp() override {
        RowFileTest::SetUp();
        write_rows({1, 2, 3}, "row");
    }

    OtherHandle other{GetParam()};
};

// A writer keeps no reader out: another handle opens and reads the state of the writer's
// last checkpoint (here the file as it was), never a change made since, and catches up at
// its first read call after the writer's close.
TEST_P(LockTest, AReaderBesideAWriterReadsItsLastCheckpoint) {
    ASSERT_EQ(other.hold(true), ISAM_OKAY);
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(isam_record_count(&f), 3);
    EXPECT_EQ(scan(0), (std::vector<int>{1, 2, 3}));
    other.release();
    EXPECT_EQ(scan(0), (std::vector<int>{1, 2, 3, 99}));
    EXPECT_EQ(isam_record_count(&f), 4);
    EXPECT_EQ(isam_close(&f), ISAM_OKAY);
}

// One writer at a time: while another handle writes, every change is refused as busy with
// nothing changed, the handle stays usable, and once the writer is gone the change sees
// the writer's records.
TEST_P(LockTest, OneWriterAtATime) {
    ASSERT_EQ(other.hold(true), ISAM_OKAY);
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    Bytes r = access(0, ISAM_FIND, row(2, ""));
    ASSERT_EQ(isam_status, ISAM_OKAY);
    Bytes before = state_of(f);
    Bytes dat = read_file("rows.dat");
    for (int16_t mode : {ISAM_INSERT, ISAM_UPDATE, ISAM_DELETE}) {
        Bytes change = mode == ISAM_INSERT ? row(7, "new") : r;
        auto started = std::chrono::steady_clock::now();
        isam_access(&f, change.data(), kRowSize, 0, mode);
        EXPECT_EQ(isam_status, ISAM_UNSPECIFIED) << "mode " << mode;
        EXPECT_EQ(isam_busy(), 1) << "mode " << mode;
        // Nothing to wait for: no wait was asked (and in one program none could end).
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
        EXPECT_EQ(state_of(f), before) << "mode " << mode;
    }
    EXPECT_EQ(read_file("rows.dat"), dat);
    EXPECT_EQ(access(0, ISAM_NEXT), row(3, "row", 3));  // still usable
    other.release();
    insert(row(7, "new"));
    EXPECT_EQ(isam_close(&f), ISAM_OKAY);
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(scan(0), (std::vector<int>{1, 2, 3, 7, 99}));
}

// A reader keeps no change out; it goes on reading, and sees the change once it is
// checkpointed.
TEST_P(LockTest, AReaderKeepsNoChangeOut) {
    ASSERT_EQ(other.hold(false), ISAM_OKAY);
    isam_open(&f, "rows");
    insert(row(4, "four"));
    ASSERT_EQ(isam_flush(&f), ISAM_OKAY);
    EXPECT_EQ(scan(0), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(isam_close(&f), ISAM_OKAY);
    EXPECT_EQ(fs::file_size("rows.dat"), get32(read_file("rows.dat"), kEod));
    other.release();
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(scan(0), (std::vector<int>{1, 2, 3, 4}));
}

// Creation over an open file used to cut the file that the reader maps (a bus error at its
// next read); reorganization must not replace it either.
TEST_P(LockTest, CreationAndReorganizationLeaveAnOpenFileAlone) {
    ASSERT_EQ(other.hold(false), ISAM_OKAY);
    Bytes dat = read_file("rows.dat"), idx = read_file("rows.idx");
    IsamDef d = row_def("rows");
    isam_create(&d);
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    EXPECT_EQ(isam_busy(), 1);
    isam_reorganize("rows");
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    EXPECT_EQ(isam_busy(), 1);
    EXPECT_EQ(read_file("rows.dat"), dat);
    EXPECT_EQ(read_file("rows.idx"), idx);
    EXPECT_FALSE(fs::exists("isam.tmp"));
    isam_open_or_create(&f, &d);  // the file exists: only opened, and read on
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(scan(0), (std::vector<int>{1, 2, 3}));
}

// A flush ends a handle's writing: another handle may write then, and the first, when it
// changes the file again, does so on the other's records.
TEST_P(LockTest, AWriterThatFlushedLetsAnotherWrite) {
    isam_open(&f, "rows");
    insert(row(4, "four"));
    ASSERT_EQ(isam_flush(&f), ISAM_OKAY);
    EXPECT_EQ(fs::file_size("rows.dat"), f.eod);  // the log is cut off

    ASSERT_EQ(other.hold(true), ISAM_OKAY);  // its insert: it writes now
    Bytes five = row(5, "five");
    isam_access(&f, five.data(), kRowSize, 0, ISAM_INSERT);
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    EXPECT_EQ(isam_busy(), 1);
    other.release();
    isam_access(&f, five.data(), kRowSize, 0, ISAM_INSERT);
    EXPECT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(scan(0), (std::vector<int>{1, 2, 3, 4, 5, 99}));
    EXPECT_EQ(isam_close(&f), ISAM_OKAY);
}

// A caller that asks to wait gets the file as soon as the other program lets go of it, for
// a change as for a reorganization; one that waits too briefly is told the file is busy.
TEST_P(LockTest, WaitingForAFileInUse) {
    if (GetParam() == Where::here) GTEST_SKIP() << "one thread cannot let go while it waits";
    auto release_soon = [this] {
        return std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            other.release();
        });
    };
    ASSERT_EQ(other.hold(true), ISAM_OKAY);
    isam_open_at(&f, AT_FDCWD, "rows", ISAM_WAIT_MS(20));
    ASSERT_EQ(isam_status, ISAM_OKAY);  // opening waits for no writer
    Bytes five = row(5, "five");
    isam_access(&f, five.data(), kRowSize, 0, ISAM_INSERT);
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    EXPECT_EQ(isam_busy(), 1);
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    isam_open_at(&f, AT_FDCWD, "rows", ISAM_WAIT_MS(10000));
    ASSERT_EQ(isam_status, ISAM_OKAY);
    std::thread releaser = release_soon();
    insert(five);
    releaser.join();
    EXPECT_EQ(isam_close(&f), ISAM_OKAY);

    ASSERT_EQ(other.hold(false), ISAM_OKAY);  // a reader now: reorganization waits for it
    isam_reorganize_at(AT_FDCWD, "rows", ISAM_WAIT_MS(20));
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    EXPECT_EQ(isam_busy(), 1);
    releaser = release_soon();
    isam_reorganize_at(AT_FDCWD, "rows", ISAM_WAIT_MS(10000));
    releaser.join();
    EXPECT_EQ(isam_status, ISAM_OKAY);
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(scan(0), (std::vector<int>{1, 2, 3, 5, 99}));
}

INSTANTIATE_TEST_SUITE_P(Handles, LockTest, ::testing::Values(Where::here, Where::other_program),
                         [](const auto &info) {
                             return info.param == Where::here ? "InThisProgram"
                                                              : "InAnotherProgram";
                         });

// A killed writer's lock goes with it: the log that its header names is a dead one, so the
// file opens as dirty (12), and reorganization, which needs every other handle gone,
// completes it.
TEST_F(RowFileTest, AKilledWritersFileIsDirtyAndReorganizes) {
    create_open();
    insert(row(1, "one"));
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    OtherHandle writer(Where::other_program);
    ASSERT_EQ(writer.hold(true), ISAM_OKAY);
    writer.kill_program();
    isam_open(&f, "rows");
    EXPECT_EQ(isam_status, ISAM_FILE_DIRTY);
    isam_reorganize("rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(scan(0), (std::vector<int>{1, 99}));
}

// A wait that only another handle of this same program could end (a single thread cannot
// let go while it waits) fails at once, whatever the wait asked for.
TEST_F(RowFileTest, AWaitThatOnlyThisProgramCouldEndFailsAtOnce) {
    write_rows({1, 2, 3}, "row");
    isam_open(&f, "rows");
    insert(row(4, "four"));
    IsamFile g{};
    isam_open_at(&g, AT_FDCWD, "rows", ISAM_WAIT_MS(5000));
    ASSERT_EQ(isam_status, ISAM_OKAY);
    IsamDef d = row_def("rows");
    const std::function<void()> calls[] = {
        [&] { isam_access(&g, row(5, "five").data(), kRowSize, 0, ISAM_INSERT); },
        [&] { isam_reorganize_at(AT_FDCWD, "rows", ISAM_WAIT_MS(5000)); },
        [&] { isam_create_at(AT_FDCWD, &d, ISAM_WAIT_MS(5000)); },
    };
    for (const auto &call : calls) {
        auto started = std::chrono::steady_clock::now();
        call();
        EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
        EXPECT_EQ(isam_busy(), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
    }
    EXPECT_EQ(isam_close(&g), ISAM_OKAY);
    EXPECT_EQ(isam_close(&f), ISAM_OKAY);
    isam_open(&f, "rows");
    EXPECT_EQ(scan(0), (std::vector<int>{1, 2, 3, 4}));
}

// A read without a lock that a checkpoint overtakes is made again under the lock, from the
// same start: a find searches for the key it was given, not for the record that the
// overtaken try left in the buffer (here: the one that took the found record's frame).
TEST_F(RowFileTest, AReadThatACheckpointOvertakesIsMadeAgainFromTheStart) {
    write_rows({1, 2, 3, 4, 5}, "row");
    isam_open_at(&f, AT_FDCWD, "rows", ISAM_READ_ONLY);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    IsamFile writer{};
    isam_open(&writer, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    // Just before the find reads the record of 3, the writer deletes 3 and puts 9 into its
    // frame, and flushes.
    isam::io::before_call(1, [&writer] {
        Bytes three = row(3, "");
        isam_access(&writer, three.data(), kRowSize, 0, ISAM_FIND);
        isam_access(&writer, three.data(), kRowSize, 0, ISAM_DELETE);
        Bytes nine = row(9, "nine", 9);
        isam_access(&writer, nine.data(), kRowSize, 0, ISAM_INSERT);
        isam_flush(&writer);
    });
    Bytes b = row(3, "");
    isam_access(&f, b.data(), kRowSize, 0, ISAM_FIND);
    EXPECT_EQ(isam_status, ISAM_RECORD_NOT_FOUND);
    EXPECT_NE(get16(b, 0), 9);
    EXPECT_EQ(isam_record_count(&f), 5);  // caught up: 3 gone, 9 in
    EXPECT_EQ(scan(0), (std::vector<int>{1, 2, 4, 5, 9}));
    EXPECT_EQ(isam_close(&writer), ISAM_OKAY);
}

// A child that inherited an open handle (fork(), then sleeping) keeps none of its locks once
// the parent closes it: another program may write the file and reorganize it at once.
TEST_F(RowFileTest, AClosedHandleLeavesNoLockWithAChild) {
    write_rows({1, 2, 3}, "row");
    isam_open(&f, "rows");
    insert(row(4, "four"));
    pid_t child = fork();
    if (child == 0) {
        ::sleep(30);
        _exit(0);
    }
    ASSERT_GT(child, 0);
    EXPECT_EQ(isam_close(&f), ISAM_OKAY);
    OtherHandle writer(Where::other_program);
    EXPECT_EQ(writer.hold(true), ISAM_OKAY);
    writer.release();
    isam_reorganize("rows");
    EXPECT_EQ(isam_status, ISAM_OKAY);
    ::kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(scan(0), (std::vector<int>{1, 2, 3, 4, 99}));
}

}  // namespace
}  // namespace isamtest
