// SPDX-License-Identifier: MIT
// System failures injected through the I/O seam and the block requests: every single
// call of a small workload is made to fail in turn, and the status, the handle and the
// files must be as documented. The sanitizer build catches what a failure path leaks.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>

#include "fault_sweep.h"
#include "isam/io.h"
#include "isam/memory.h"
#include "isam/process.h"
#include "isam_test_util.h"

namespace isamtest {
namespace {

// What a write may change: the counts and every key's entries.
struct State {
    uint16_t nrec;
    uint32_t eod, freehead;
    std::vector<Bytes> entries;
    bool operator==(const State &) const = default;
};

class FaultTest : public RowFileTest {
   protected:
    // A clean file of ids 10 to 40 in fixed frames, with one free frame (id 50's).
    void SetUp() override {
        RowFileTest::SetUp();
        create_open();
        for (int16_t id : {10, 20, 30, 40, 50})
            insert(row(id, "n", static_cast<uint16_t>(id)));
        Bytes r = access(0, ISAM_LAST);
        isam_access(&f, r.data(), kRowSize, 0, ISAM_DELETE);
        ASSERT_EQ(isam_close(&f), ISAM_OKAY);
        dat_ = read_file("rows.dat");
        idx_ = read_file("rows.idx");
    }

    void restore() const {
        write_file("rows.dat", dat_);
        write_file("rows.idx", idx_);
        std::remove("rows.jnl");
    }

    void open() {
        isam_open(&f, "rows");
        ASSERT_EQ(isam_status, ISAM_OKAY);
    }

    State state() const {
        State s{f.nrec, f.eod, f.freehead, {}};
        for (int k = 0; k < f.nkeys; ++k) {
            const uint8_t *a = f.keys[k].index;
            s.entries.emplace_back(a, a + f.nrec * (f.keys[k].klen + 4));
        }
        return s;
    }

    // Runs `setup` and then `work` from the saved files, once without a fault and then once
    // for every seam call of `work` with that call failing; hands each failing call's number
    // and the count to `check`.
    void sweep(const std::function<void()> &setup, const std::function<void()> &work,
               const std::function<void(long k, long total)> &check) {
        auto prepare = [&] {
            restore();
            setup();
        };
        long total = sweep_faults(kSeamCalls, prepare, work, [&](long k, long total) {
            if (k != 0) check(k, total);
            if (f.stream) isam_close(&f);
        });
        ASSERT_GT(total, 0);
    }

    // The file on disk opens dirty, or clean with one of the expected record sets.
    void expect_consistent_file(const std::vector<std::vector<int>> &outcomes) {
        isam_open(&f, "rows");
        if (isam_status == ISAM_FILE_DIRTY) return;
        ASSERT_EQ(isam_status, ISAM_OKAY);
        std::vector<int> ids = scan(0);
        EXPECT_NE(std::find(outcomes.begin(), outcomes.end(), ids), outcomes.end())
            << testing::PrintToString(ids);
        EXPECT_EQ(isam_close(&f), ISAM_OKAY);
    }

    // A write either fails before it changes an entry or a count, or (when one of its last
    // `late_calls` calls fails: the final header write, an update's journal removal) after
    // it made every change; a write that changes entries never changes the frames on disk
    // under a clean header; after a failure on the data file the sticky error fails the
    // close, and a file marked dirty stays so; an unmarked one holds the records from
    // before or after the write.
    void sweep_write(const std::function<void()> &prepare, const std::function<void()> &write,
                     const std::vector<int> &before, const std::vector<int> &after,
                     bool changes_entries = true, long late_calls = 2) {
        State done{};
        {
            restore();
            open();
            prepare();
            write();
            ASSERT_EQ(isam_status, ISAM_OKAY);
            done = state();
            isam_close(&f);
        }
        State start{};
        auto setup = [&] {
            open();
            prepare();
            start = state();
        };
        sweep(setup, write, [&](long k, long total) {
            ASSERT_TRUE(isam_status == ISAM_OKAY || isam_status == ISAM_UNSPECIFIED);
            if (isam_status == ISAM_OKAY) return;
            State now = state();
            EXPECT_TRUE(now == start || (k > total - late_calls && now == done));
            Bytes disk = read_file("rows.dat");
            bool frames_changed =
                !std::equal(dat_.begin() + 208, dat_.end(), disk.begin() + 208, disk.end());
            // Bytes past the old end are the log, which the header names from before the
            // log's first record (the dirty mark itself is set only during a checkpoint).
            if (changes_entries && frames_changed) {
                EXPECT_TRUE(get16(disk, kDirty) != 0 || get32(disk, kStream) != 0);
            }
            // A write that failed before the data file changed (an update's journal) leaves
            // the stream sound: the close saves the file as it was. Otherwise the sticky
            // error fails the close, and a marked file stays marked: its frames may not
            // match its entries.
            bool marked = f.dirty != 0;
            if (isam_close(&f) == ISAM_OKAY) {
                EXPECT_FALSE(frames_changed);
                expect_consistent_file({before});
            } else if (marked) {
                // The mark on the disk, or (when the mark's own write failed) the file as it
                // was.
                isam_open(&f, "rows");
                if (isam_status != ISAM_FILE_DIRTY) {
                    ASSERT_EQ(isam_status, ISAM_OKAY);
                    EXPECT_EQ(scan(0), before);
                    isam_close(&f);
                }
            } else {
                expect_consistent_file({before, after});
            }
        });
    }

    Bytes dat_, idx_;
};

TEST_F(FaultTest, FailedOpenLeavesNothingOpenAndTheFilesUnchanged) {
    sweep([] {}, [&] { isam_open(&f, "rows"); },
          [&](long, long) {
              if (isam_status == ISAM_OKAY) return;  // a file that cannot be mapped still opens
              EXPECT_TRUE(isam_status == ISAM_FILE_NOT_FOUND || isam_status == ISAM_CANNOT_OPEN);
              EXPECT_EQ(f.stream, nullptr);
              for (const IsamKey &k : f.keys)
                  EXPECT_EQ(k.index, nullptr);
              EXPECT_EQ(read_file("rows.dat"), dat_);
              EXPECT_EQ(read_file("rows.idx"), idx_);
          });
}

TEST_F(FaultTest, OpenWithoutMemoryReleasesEveryBlock) {
    for (long k = 1; k <= 3; ++k) {
        isam::fail_alloc(k);
        isam_open(&f, "rows");
        isam::fail_alloc(0);
        EXPECT_EQ(isam_status, ISAM_CANNOT_OPEN) << k;
        EXPECT_EQ(f.stream, nullptr);
    }
}

TEST_F(FaultTest, FailedCloseLeavesTheHandleClosedAndTheFileDirtyOrSaved) {
    auto setup = [&] {
        open();
        insert(row(60, "new"));
    };
    sweep(
        setup, [&] { isam_close(&f); },
        [&](long, long) {
            EXPECT_TRUE(isam_status == ISAM_OKAY || isam_status == ISAM_UNSPECIFIED);
            EXPECT_EQ(f.stream, nullptr);
            for (const IsamKey &k : f.keys)
                EXPECT_EQ(k.index, nullptr);
            expect_consistent_file({{10, 20, 30, 40, 60}});
        });
}

TEST_F(FaultTest, FailedFlushKeepsTheHandleOpen) {
    auto setup = [&] {
        open();
        insert(row(60, "new"));
    };
    sweep(
        setup, [&] { isam_flush(&f); },
        [&](long, long) {
            ASSERT_NE(f.stream, nullptr);
            if (isam_status == ISAM_OKAY) {
                EXPECT_EQ(f.dirty, 0);
            } else {
                EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
            }
            isam_close(&f);
            expect_consistent_file({{10, 20, 30, 40, 60}});
        });
}

TEST_F(FaultTest, FailedReadIsReportedUntilTheClose) {
    sweep([&] { open(); }, [&] { access(1, ISAM_LAST); },
          [&](long, long) {
              if (isam_status == ISAM_OKAY) return;
              EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
              access(0, ISAM_FIRST);
              EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
              EXPECT_EQ(isam_close(&f), ISAM_UNSPECIFIED);
              expect_consistent_file({{10, 20, 30, 40}});
          });
}

TEST_F(FaultTest, FailedInsertIntoACleanFileIsAllOrNothing) {
    sweep_write([] {}, [&] { access(0, ISAM_INSERT, row(25, "ins")); }, {10, 20, 30, 40},
                {10, 20, 25, 30, 40});
}

TEST_F(FaultTest, FailedInsertIntoADirtyFileIsAllOrNothing) {
    auto dirty = [&] {
        Bytes r = access(0, ISAM_LAST);
        access(0, ISAM_DELETE, r);
    };
    sweep_write(dirty, [&] { access(0, ISAM_INSERT, row(25, "ins")); }, {10, 20, 30},
                {10, 20, 25, 30});
}

TEST_F(FaultTest, FailedDeleteIsAllOrNothing) {
    sweep_write([&] { access(0, ISAM_FIND, row(20, "")); },
                [&] { access(0, ISAM_DELETE, row(20, "n", 20)); }, {10, 20, 30, 40}, {10, 30, 40});
}

TEST_F(FaultTest, FailedUpdateThatMovesAKeyIsAllOrNothing) {
    sweep_write([&] { access(0, ISAM_FIND, row(20, "")); },
                [&] { access(0, ISAM_UPDATE, row(45, "n", 20)); }, {10, 20, 30, 40},
                {10, 30, 40, 45}, true, 3);
}

TEST_F(FaultTest, FailedUpdateInPlaceIsAllOrNothing) {
    sweep_write([&] { access(0, ISAM_FIND, row(20, "")); },
                [&] { access(0, ISAM_UPDATE, row(20, "N", 20)); }, {10, 20, 30, 40},
                {10, 20, 30, 40}, false);
}

TEST_F(FaultTest, UpdateWithoutAScratchBlockChangesNothing) {
    open();
    Bytes r = access(0, ISAM_FIND, row(20, ""));
    State before = state();
    r = row(45, "n", 20);
    isam::fail_alloc(1);
    isam_access(&f, r.data(), kRowSize, 0, ISAM_UPDATE);
    isam::fail_alloc(0);
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(f.dirty, 0);
    EXPECT_EQ(read_file("rows.dat"), dat_);
}

// A name in another case than its files' is looked up in a listing of their folder:
// whichever call fails, an open reports it or opens the file the name finds, and a
// creation replaces that file or fails; neither takes the name as given, beside the file.
TEST_F(FaultTest, FailedLookUpsNeverTakeTheNameAsGiven) {
    sweep([] {}, [&] { isam_open(&f, "ROWS"); },
          [&](long, long) {
              if (isam_status == ISAM_OKAY) {
                  EXPECT_EQ(scan(0), (std::vector<int>{10, 20, 30, 40}));
                  return;
              }
              EXPECT_TRUE(isam_status == ISAM_FILE_NOT_FOUND || isam_status == ISAM_CANNOT_OPEN);
              EXPECT_EQ(f.stream, nullptr);
          });
    IsamDef d = row_def("ROWS");
    sweep([] {}, [&] { isam_create(&d); },
          [&](long, long) {
              EXPECT_TRUE(isam_status == ISAM_OKAY || isam_status == ISAM_UNSPECIFIED);
              std::set<std::string> names;
              for (const auto &e : fs::directory_iterator("."))
                  names.insert(e.path().filename());
              EXPECT_EQ(names, (std::set<std::string>{"rows.dat", "rows.idx"}));
          });
}

// A process sets up how it tells its children at its first call into the library, with two
// seam calls (the fork handler, the wiped block). Whichever of them fail, the call goes on,
// and a child made by fork() or by _Fork() writes nothing through its parent's handle.
TEST_F(FaultTest, AChildIsToldFromItsParentWhicheverSetupCallsFail) {
    struct Case {
        const char *failing;
        long first, second;  // the seam calls of the next call into the library that fail
    };
    const Case cases[] = {
        {"none", 0, 0}, {"the first", 1, 0}, {"the second", 2, 0}, {"both", 1, 2}};
    pid_t (*const children[])() = {+[] { return ::fork(); },
                                   +[] { return static_cast<pid_t>(::_Fork()); }};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failing);
        restore();
        isam::restart_process_token();
        isam::io::fail_call(c.first);
        if (c.second) isam::io::before_call(c.second, [] { isam::io::fail_call(1); });
        isam_open(&f, "rows");
        isam::io::fail_call(0);
        ASSERT_EQ(isam_status, ISAM_OKAY);
        insert(row(60, "parent", 60));  // the parent holds the file for writing
        for (auto make_child : children) {
            EXPECT_TRUE(child_is_refused_a_write(&f, make_child, 70));
        }
        ASSERT_EQ(isam_close(&f), ISAM_OKAY);
        expect_consistent_file({{10, 20, 30, 40, 60}});
    }
}

TEST_F(FaultTest, FailedCreationIsReported) {
    IsamDef d = row_def("made");
    long start = isam::io::call_count();
    isam_create(&d);
    long total = isam::io::call_count() - start;
    for (long k = 1; k <= total; ++k) {
        fs::remove("made.dat");
        fs::remove("made.idx");
        isam::io::fail_call(k);
        isam_create(&d);
        isam::io::fail_call(0);
        EXPECT_EQ(isam_status, ISAM_UNSPECIFIED) << k;
    }
}

}  // namespace
}  // namespace isamtest
