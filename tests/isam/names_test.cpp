// SPDX-License-Identifier: MIT
// A lock holds a file, not its name: names that move while a handle opens or writes, names
// that two files share (links, case twins), a handle shared with a child process, and the
// files that the library makes beside a data file. The moments at which another program
// acts are made exact with the seam's before_call hook.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "isam/io.h"

#include "isam_test_util.h"

namespace isamtest {
namespace {

Bytes to_bytes(const std::string &text) {
    return Bytes(text.begin(), text.end());
}

mode_t mode_of(const char *path) {
    struct stat st {};
    EXPECT_EQ(stat(path, &st), 0) << path;
    return st.st_mode & 07777;
}

class NamesTest : public RowFileTest {
   protected:
    void SetUp() override {
        RowFileTest::SetUp();
        write_rows({1, 2, 3}, "row");
    }
    void TearDown() override {
        isam::io::before_call(0, nullptr);
        RowFileTest::TearDown();
    }

    // Writes record file `name` with one row for each id and closes it.
    static void write_other(const char *name, std::initializer_list<int16_t> ids) {
        IsamDef d = row_def(name);
        isam_create(&d);
        ASSERT_EQ(isam_status, ISAM_OKAY);
        IsamFile g{};
        isam_open(&g, name);
        for (int16_t id : ids) {
            Bytes r = row(id, "other", static_cast<uint16_t>(id));
            isam_access(&g, r.data(), kRowSize, 0, ISAM_INSERT);
            ASSERT_EQ(isam_status, ISAM_OKAY);
        }
        ASSERT_EQ(isam_close(&g), ISAM_OKAY);
    }

    void update_row2() {
        Bytes r = access(0, ISAM_FIND, row(2, ""));
        ASSERT_EQ(isam_status, ISAM_OKAY);
        r[3] = 'X';
        isam_access(&f, r.data(), kRowSize, 0, ISAM_UPDATE);
        ASSERT_EQ(isam_status, ISAM_OKAY);
    }
};

// A reorganization renames its copy over the data file between an open and its lock: the
// open must end up with the file that now has the name, or an insert lands in the old,
// unlinked one and is lost.
TEST_F(NamesTest, AnOpenThatMeetsARenameLocksTheFileThatHasTheName) {
    write_other("copy", {7, 8, 9});
    isam::io::before_call(2, [] {  // opening makes call 1, its lock call 2
        fs::rename("copy.dat", "rows.dat");
        fs::rename("copy.idx", "rows.idx");
    });
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    insert(row(10, "new", 10));
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(scan(0), (std::vector<int>{7, 8, 9, 10}));
}

// Another run took this run's isam.tmp for stale before this run locked it, removed it and
// made its own: this run must never rename that file over its data file.
TEST_F(NamesTest, ATemporaryFileTakenAwayBeforeItsLockIsNeverRenamed) {
    const Bytes dat = read_file("rows.dat");
    int other = -1;
    // The reorganization opens the data file (1), locks it (2), checks its name (3), maps
    // it (4), creates isam.tmp (5) and locks that (6).
    isam::io::before_call(6, [&other] {
        fs::remove("isam.tmp");
        other = open("isam.tmp", O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(other, 0);
        ASSERT_EQ(write(other, "another run's copy", 18), 18);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        ASSERT_EQ(fcntl(other, F_OFD_SETLK, &lock), 0);
    });
    isam_reorganize("rows");
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    EXPECT_EQ(read_file("rows.dat"), dat);
    EXPECT_EQ(read_file("isam.tmp"), to_bytes("another run's copy"));
    close(other);
}

// Two programs doing open-or-create at once: the one that finds no file must not replace
// the file that the other creates and fills meanwhile.
TEST_F(NamesTest, OpenOrCreateNeverReplacesAFileMadeMeanwhile) {
    isam::io::before_call(2, [] { write_other("made", {5}); });  // after the first open missed
    IsamDef d = row_def("made");
    isam_open_or_create(&f, &d);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(scan(0), (std::vector<int>{5}));
}

TEST_F(NamesTest, OpenOrCreateMakesAMissingFileWhole) {
    IsamDef d = row_def("fresh");
    isam_open_or_create(&f, &d);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    insert(row(4, "four", 4));
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    EXPECT_EQ(fs::file_size("fresh.dat"), 208u + 8 + kRowSize);
    for (const auto &e : fs::directory_iterator("."))  // no stand-in name left behind
        EXPECT_NE(e.path().filename().string().rfind(".isam-", 0), 0u) << e.path();
}

// After fork() parent and child share the open file and its lock; a change through the
// child's copy would append at the same end as the parent's.
TEST_F(NamesTest, AChildWritesNothingThroughItsParentsHandle) {
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Bytes r = row(50, "child", 50);
        isam_access(&f, r.data(), kRowSize, 0, ISAM_INSERT);
        bool refused = isam_status == ISAM_UNSPECIFIED;
        bool closed = isam_close(&f) == ISAM_OKAY;
        _exit(refused && closed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    insert(row(60, "parent", 60));
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(scan(0), (std::vector<int>{1, 2, 3, 60}));
}

// Children made without fork() skip its handlers: _Fork() and a raw clone() must be told
// apart from the parent all the same, and write nothing through its handle.
TEST_F(NamesTest, ChildrenMadeWithoutForkWriteNothing) {
    auto fork_like = {+[] { return static_cast<pid_t>(_Fork()); },
                      +[] { return static_cast<pid_t>(syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0)); }};
    int16_t id = 60;
    std::vector<int> expected = {1, 2, 3};
    for (auto make_child : fork_like) {
        isam_open(&f, "rows");
        ASSERT_EQ(isam_status, ISAM_OKAY);
        insert(row(id, "parent", id));  // the parent holds the file for writing
        expected.push_back(id++);
        EXPECT_TRUE(child_is_refused_a_write(&f, make_child, 50));
        insert(row(id, "parent", id));
        expected.push_back(id++);
        ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    }
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(scan(0), expected);
}

// A worker forked while the parent writes, which never calls the library (as a pool of
// forked workers does), does not keep the parent's lock once the parent has closed.
TEST_F(NamesTest, AForkedWorkerDoesNotKeepTheParentsLock) {
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    insert(row(7, "seven", 7));
    int go[2], ready[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        char c;
        bool told = write(ready[1], "r", 1) == 1;
        _exit(told && read(go[0], &c, 1) == 1 ? 0 : 1);  // idles until the parent is done
    }
    close(go[0]);
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);  // the worker runs
    close(ready[0]);
    EXPECT_EQ(isam_close(&f), ISAM_OKAY);
    isam_open(&f, "rows");
    EXPECT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(isam_close(&f), ISAM_OKAY);
    EXPECT_EQ(write(go[1], "x", 1), 1);
    close(go[1]);
    waitpid(pid, nullptr, 0);
}

// "rows" and "ROWS" side by side are two record files: a journal an earlier version left
// beside one is not the other's.
TEST_F(NamesTest, CaseTwinsDoNotShareAJournal) {
    fs::copy_file("rows.dat", "ROWS.DAT");
    fs::copy_file("rows.idx", "ROWS.IDX");
    const Bytes pending = to_bytes("ijn2 an entry of a died update");
    write_file("ROWS.JNL", pending);
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    update_row2();
    ASSERT_EQ(isam_status, ISAM_OKAY);
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    EXPECT_FALSE(fs::exists("rows.jnl"));
    EXPECT_EQ(read_file("ROWS.JNL"), pending);
    isam_open(&f, "ROWS");
    EXPECT_EQ(isam_status, ISAM_FILE_DIRTY);
}

// A data file reached through a link keeps its journal entries in itself, whatever name it
// is opened by: no file is made beside either name. Both names lead to one file, with one
// writer: a handle opened by the other name reads the last checkpoint and may not change it.
TEST_F(NamesTest, AFileReachedThroughALinkHasOneJournal) {
    fs::create_directory("elsewhere");
    fs::create_symlink("../rows.dat", "elsewhere/link.dat");
    fs::create_symlink("../rows.idx", "elsewhere/link.idx");
    isam_open(&f, "elsewhere/link");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    update_row2();
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_FALSE(fs::exists("rows.jnl"));
    EXPECT_FALSE(fs::exists("elsewhere/link.jnl"));
    IsamFile g{};
    isam_open(&g, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    Bytes r = row(2, "");
    isam_access(&g, r.data(), kRowSize, 0, ISAM_FIND);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(r, row(2, "row", 2));  // not yet the writer's update
    r[3] = 'Y';
    isam_access(&g, r.data(), kRowSize, 0, ISAM_UPDATE);
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    EXPECT_EQ(isam_busy(), 1);
    ASSERT_EQ(isam_close(&g), ISAM_OKAY);
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    EXPECT_FALSE(fs::exists("rows.jnl"));
}

// The reorganized data file holds the records: it takes the data file's mode, not the
// umask, from its creation on; so does a temporary file left by a failed reorganization.
TEST_F(NamesTest, FilesMadeBesideTheDataFileTakeItsMode) {
    mode_t old_mask = umask(022);
    fs::permissions("rows.dat", fs::perms::owner_read | fs::perms::owner_write);
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    update_row2();
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    isam_reorganize("rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(mode_of("rows.dat"), 0600u);

    Bytes dat = read_file("rows.dat");
    put32(dat, 208 + 2 * (8 + kRowSize) + 4, 0x100);  // the last frame runs past eod
    write_file("rows.dat", dat);
    isam_reorganize("rows");
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    ASSERT_TRUE(fs::exists("isam.tmp"));
    EXPECT_EQ(mode_of("isam.tmp"), 0600u);
    umask(old_mask);
}

// Whichever call of a flush fails, a flush that reports 0 has left the file clean and
// shared: another handle opens it, reads the flushed records at once and may write, as the
// flushing handle is the writer no more.
TEST_F(NamesTest, AFlushThatReportsSuccessLeavesTheFileOpenToOthers) {
    const Bytes dat = read_file("rows.dat"), idx = read_file("rows.idx");
    auto change_and_flush = [&](long fail) {
        write_file("rows.dat", dat);
        write_file("rows.idx", idx);
        fs::remove("rows.jnl");
        isam_open(&f, "rows");
        update_row2();
        insert(row(4, "four", 4));
        isam::io::fail_call(fail);
        uint16_t flushed = isam_flush(&f);
        isam::io::fail_call(0);
        return flushed;
    };
    long start = isam::io::call_count();
    ASSERT_EQ(change_and_flush(0), ISAM_OKAY);
    long calls = isam::io::call_count() - start;
    isam_close(&f);
    for (long k = 1; k <= calls; ++k) {
        SCOPED_TRACE("failing call " + std::to_string(k));
        uint16_t flushed = change_and_flush(k);
        IsamFile g{};
        isam_open(&g, "rows");
        if (flushed == ISAM_OKAY) {
            EXPECT_EQ(isam_status, ISAM_OKAY);
            Bytes r = row(4, "");
            isam_access(&g, r.data(), kRowSize, 0, ISAM_FIND);
            EXPECT_EQ(isam_status, ISAM_OKAY);
            r = row(5, "five", 5);
            isam_access(&g, r.data(), kRowSize, 0, ISAM_INSERT);
            EXPECT_EQ(isam_status, ISAM_OKAY);
        }
        if (g.stream) isam_close(&g);
        isam_close(&f);
    }
}

}  // namespace
}  // namespace isamtest
