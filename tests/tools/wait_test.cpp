// SPDX-License-Identifier: MIT
// isamtool against a file that another process holds: without --wait it says "in use" at
// once; with --wait it waits for the other process to let go and then does its work.
#include <chrono>

#include "isam/io.h"
#include "isam/locks.h"
#include "tool_test_util.h"

namespace tooltest {
namespace {

// How the other process holds the rows file: open (a reader), open with a change since its
// last checkpoint (the writer), or alone, as a creation or a reorganization holds it while
// it replaces the file.
enum class Hold { reading, writing, alone };

// Holds the file as a creation or a reorganization does, with the library's own lock;
// the file stays open, and held, until the process ends. False when it cannot.
bool hold_alone() {
    isam::io::File *data =
        isam::io::open(isam::io::Folder(), "rows.dat", isam::io::Mode::read_write);
    isam::io::Deadline now(0);
    return data && isam::locks::hold_alone(data, now) == isam::locks::Got::ok;
}

// A child process that holds the rows file until the file "release" appears.
class Holder {
   public:
    explicit Holder(Hold hold) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            IsamFile f{};
            bool ok = false;
            if (hold == Hold::alone) {
                ok = hold_alone();
            } else {
                isam_open(&f, "rows");
                if (hold == Hold::writing && isam_status == ISAM_OKAY) {
                    Bytes r = row(42, "held", 42);
                    isam_access(&f, r.data(), kRowSize, 0, ISAM_INSERT);
                }
                ok = isam_status == ISAM_OKAY;
            }
            char said = ok ? 'y' : 'n';
            if (write(ready[1], &said, 1) != 1) _exit(2);
            while (!fs::exists("release"))
                usleep(10000);
            _exit(hold == Hold::alone || isam_close(&f) == ISAM_OKAY ? 0 : 1);
        }
        close(ready[1]);
        char ok = 'n';
        held_ = read(ready[0], &ok, 1) == 1 && ok == 'y';
        close(ready[0]);
    }
    ~Holder() { finish(); }
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;

    bool held() const { return held_; }

    // Lets go of the file `after_ms` from now, from a process of its own.
    static void release_after(int after_ms) {
        if (fork() == 0) {
            usleep(static_cast<useconds_t>(after_ms) * 1000);
            write_file("release", Bytes{});
            _exit(0);
        }
    }

    // The holder's exit status once it has closed the file (0: closed cleanly).
    int finish() {
        if (pid_ <= 0) return -1;
        write_file("release", Bytes{});
        int status = 0;
        waitpid(pid_, &status, 0);
        while (waitpid(-1, nullptr, WNOHANG) > 0) {  // the releaser
        }
        pid_ = -1;
        fs::remove("release");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

   private:
    pid_t pid_ = -1;
    bool held_ = false;
};

struct WaitCase {
    Hold hold;
    std::vector<std::string> args;
};

using WaitTest = RowsTest;

TEST_F(WaitTest, InUseAtOnceWithoutWaitDoneAfterTheOtherLetsGoWithIt) {
    const WaitCase cases[] = {
        // The read-only look of info, check, dump and export reads beside readers and a
        // writer: only a file held alone, while it is replaced, keeps it out.
        {Hold::alone, {"info", "rows"}},
        {Hold::alone, {"check", "rows"}},
        {Hold::alone, {"dump", "rows"}},
        {Hold::alone, {"export", "rows", "--sqlite", "rows.db", "--replace"}},
        // A compaction, a creation and a load need the file to themselves: a reader, let
        // alone a writer, keeps them out.
        {Hold::reading, {"compact", "rows"}},
        {Hold::writing, {"compact", "rows"}},
        {Hold::reading, {"create", "rows", "--maxrec", "5", "--key", "signed:0:2", "--replace"}},
        {Hold::reading, {"load", "rows", "--replace"}},
    };
    for (const WaitCase &c : cases) {
        make_rows();
        std::string dump = isamtool({"dump", "rows"}).out;
        const char *holds[] = {" (a reader holds)", " (a writer holds)", " (held alone)"};
        std::string shown = c.args[0] + holds[static_cast<int>(c.hold)];
        Holder holder(c.hold);
        ASSERT_TRUE(holder.held()) << shown;

        Outcome busy = isamtool(c.args, dump);
        EXPECT_EQ(busy.code, 75) << shown << busy.err;  // one status for busy, to try again
        EXPECT_NE(busy.err.find("in use by another program"), std::string::npos)
            << shown << busy.err;
        EXPECT_NE(busy.err.find("--wait SECONDS"), std::string::npos) << shown << busy.err;

        Holder::release_after(300);
        std::vector<std::string> waiting = c.args;
        waiting.insert(waiting.end(), {"--wait", "20"});
        auto start = std::chrono::steady_clock::now();
        Outcome done = isamtool(waiting, dump);
        auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(done.code, 0) << shown << done.err;
        EXPECT_GE(waited, std::chrono::milliseconds(250)) << shown;
        EXPECT_EQ(holder.finish(), 0) << shown;
        EXPECT_EQ(isamtool({"check", "rows"}).out, "ok\n") << shown;
        fs::remove("rows.dat");
        fs::remove("rows.idx");
    }
}

TEST_F(WaitTest, AWaitThatEndsFirstSaysInUse) {
    make_rows();
    Holder holder(Hold::reading);
    ASSERT_TRUE(holder.held());
    auto start = std::chrono::steady_clock::now();
    Outcome run = isamtool({"compact", "rows", "--wait", "0.3"});
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.code, 75);
    EXPECT_NE(run.err.find("in use by another program"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("--wait SECONDS"), std::string::npos) << run.err;
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    for (const char *bad : {"-1", "x", "100000"})
        EXPECT_EQ(isamtool({"compact", "rows", "--wait", bad}).code, 64) << bad;
}

}  // namespace
}  // namespace tooltest
