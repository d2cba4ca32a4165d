// SPDX-License-Identifier: MIT
// The log and the checkpoint: between two checkpoints the frames, the counts and the index
// on the disk stay as the last checkpoint left them while reads see every change; a change
// syncs nothing; a dirty file comes back whole from its log, whatever part of a checkpoint
// reached the disk; creation over a file leaves the old file or the new one; the handle
// keeps its error through isam_reopen_close; running out of descriptors is no damage.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "isam/io.h"
#include "isam_test_util.h"

namespace isamtest {
namespace {

namespace io = isam::io;

class CheckpointTest : public RowFileTest {
   protected:
    // Every record in key 0's order, reorganizing the file first where it is dirty.
    std::vector<int> ids_after_recovery(const char *base = "rows") {
        IsamFile g{};
        isam_open(&g, base);
        if (isam_status == ISAM_FILE_DIRTY) {
            isam_reorganize(base);
            EXPECT_EQ(isam_status, ISAM_OKAY);
            isam_open(&g, base);
        }
        EXPECT_EQ(isam_status, ISAM_OKAY);
        std::vector<int> ids;
        if (isam_status != ISAM_OKAY) return ids;
        Bytes b(4096, 0);
        for (isam_access(&g, b.data(), 4096, 0, ISAM_FIRST); isam_status == ISAM_OKAY;
             isam_access(&g, b.data(), 4096, 0, ISAM_NEXT)) {
            ids.push_back(row_id(b));
        }
        EXPECT_TRUE(isam_status == ISAM_END_OF_FILE || isam_status == ISAM_FILE_EMPTY);
        isam_close(&g);
        return ids;
    }

    // Counts the syncs that `work` makes through the seam.
    int syncs_of(const std::function<void()> &work) {
        int syncs = 0;
        io::observe([&syncs](const io::Event &e) {
            syncs += e.kind == io::Event::Kind::sync || e.kind == io::Event::Kind::folder_sync;
        });
        work();
        io::observe(nullptr);
        return syncs;
    }
};

TEST_F(CheckpointTest, ChangesLiveInTheLogUntilTheCheckpoint) {
    write_rows({10, 20, 30, 40}, "old");
    const Bytes dat = read_file("rows.dat"), idx = read_file("rows.idx");
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    int syncs = syncs_of([&] {
        insert(row(50, "new", 50));
        access(0, ISAM_FIND, row(20, ""));
        isam_access(&f, row(20, "changed", 20).data(), kRowSize, 0, ISAM_UPDATE);
        access(0, ISAM_FIND, row(30, ""));
        isam_access(&f, row(30, "old", 30).data(), kRowSize, 0, ISAM_DELETE);
        for (int16_t id = 60; id < 70; ++id)
            insert(row(id, "more", static_cast<uint16_t>(id)));
    });
    EXPECT_EQ(syncs, 1);  // the header that names the log, before the log's first change
    // Reads see every change.
    EXPECT_EQ(scan(0), (std::vector<int>{10, 20, 40, 50, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69}));
    Bytes b = access(0, ISAM_FIND, row(20, ""));
    EXPECT_EQ(b, row(20, "changed", 20));
    // The file on disk: the last checkpoint's frames, counts and index, not marked dirty
    // (only a checkpoint marks it) but naming the log.
    Bytes now = read_file("rows.dat");
    EXPECT_EQ(get16(now, kDirty), 0);
    EXPECT_GE(get32(now, kStream), get32(now, kEod));
    EXPECT_EQ(Bytes(now.begin() + kNrec, now.begin() + kDirty),
              Bytes(dat.begin() + kNrec, dat.begin() + kDirty));
    EXPECT_EQ(Bytes(now.begin() + kFreehead, now.begin() + kKeys),
              Bytes(dat.begin() + kFreehead, dat.begin() + kKeys));
    EXPECT_EQ(Bytes(now.begin() + ISAM_HEADER_SIZE, now.begin() + static_cast<long>(dat.size())),
              Bytes(dat.begin() + ISAM_HEADER_SIZE, dat.end()));
    EXPECT_EQ(read_file("rows.idx"), idx);
    // The checkpoint puts it all on the disk and cuts the log off.
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    now = read_file("rows.dat");
    EXPECT_EQ(get16(now, kDirty), 0);
    EXPECT_EQ(now.size(), get32(now, kEod));
    EXPECT_EQ(ids_after_recovery(),
              (std::vector<int>{10, 20, 40, 50, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69}));
}

// A copy of the pair taken while a writer works (as a killed writer or a power loss leaves
// it, the log with it) opens dirty and reorganizes to every change so far, through
// automatic checkpoints too.
TEST_F(CheckpointTest, ACopyTakenMidWayComesBackWithEveryChange) {
    IsamDef d = row_def("rows", 0, 200);
    isam_create(&d);
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    std::vector<int> expected;
    for (int16_t id = 1; id <= 60; ++id) {
        Bytes r = row(id, "big", static_cast<uint16_t>(id));
        r.resize(3000, static_cast<uint8_t>(id));  // the appended frames pass the log's room
        insert(r);
        expected.push_back(id);
        if (id % 20 == 0) {
            fs::copy_file("rows.dat", "copy.dat", fs::copy_options::overwrite_existing);
            fs::copy_file("rows.idx", "copy.idx", fs::copy_options::overwrite_existing);
            EXPECT_EQ(ids_after_recovery("copy"), expected) << id;
        }
    }
}

// A power loss may tear any header write of an automatic checkpoint after any byte (with
// every write before it on the disk): the file then opens dirty and reorganizes to every
// record so far, or opens clean only as its creation left it (no flush has reported 0).
TEST_F(CheckpointTest, AHeaderTornInAnAutomaticCheckpointNeverOpensCleanWithItsState) {
    IsamDef d = row_def("rows", 0, 200);
    isam_create(&d);
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    struct Torn {
        Bytes dat, idx;
        size_t at;
    };
    std::vector<Torn> torn;
    Bytes last_header = read_file("rows.dat");
    last_header.resize(208);
    int rolled = 0;
    io::observe([&](const io::Event &e) {
        if (e.kind != io::Event::Kind::write || e.offset != 0 || e.data.size() != 208) return;
        Bytes now(e.data.begin(), e.data.end());
        // Only the headers after the frames of an automatic checkpoint (the one that names a
        // new log while the old is still counted) are torn here: the others are the
        // flush's, which the test above covers.
        if (get32(now, kStream) != get32(last_header, kStream) && get32(last_header, kStream)) {
            ++rolled;
            for (size_t at = 0; at <= 208; at += 2) {
                Bytes dat = read_file("rows.dat");
                std::copy(last_header.begin() + static_cast<long>(at), last_header.end(),
                          dat.begin() + static_cast<long>(at));
                torn.push_back({dat, read_file("rows.idx"), at});
            }
        }
        last_header = now;
    });
    for (int16_t id = 1; id <= 40; ++id) {
        Bytes r = row(id, "big", static_cast<uint16_t>(id));
        r.resize(3000, static_cast<uint8_t>(id));  // the appended frames pass the log's room
        insert(r);
    }
    io::observe(nullptr);
    ASSERT_GT(rolled, 0);
    for (const Torn &t : torn) {
        SCOPED_TRACE(t.at);
        write_file("copy.dat", t.dat);
        write_file("copy.idx", t.idx);
        IsamFile g{};
        isam_open(&g, "copy");
        if (isam_status == ISAM_OKAY) {
            EXPECT_EQ(isam_record_count(&g), 0);
            isam_close(&g);
            continue;
        }
        EXPECT_EQ(isam_status, ISAM_FILE_DIRTY);
        std::vector<int> ids = ids_after_recovery("copy");
        EXPECT_FALSE(ids.empty());
    }
    EXPECT_EQ(isam_close(&f), ISAM_OKAY);
}

// A power loss during the checkpoint may keep the header that carries the new counts torn
// after any byte: the log, still there, brings every record back.
TEST_F(CheckpointTest, AHeaderTornDuringTheCheckpointLosesNothing) {
    IsamDef d = row_def("rows", 24, 20);
    isam_create(&d);
    isam_open(&f, "rows");
    for (int16_t id = 1; id <= 9; ++id) {
        Bytes r = row(id, "nine");
        r.resize(24);
        insert(r);
    }
    ASSERT_EQ(isam_flush(&f), ISAM_OKAY);
    Bytes tenth = row(10, "tenth");
    tenth.resize(24);
    insert(tenth);
    const Bytes before = read_file("rows.dat"), idx = read_file("rows.idx");
    Bytes counted;  // the header with the new counts, still marked dirty
    io::observe([&counted](const io::Event &e) {
        if (e.kind == io::Event::Kind::write && e.offset == 0 && e.data.size() == 208 &&
            static_cast<uint8_t>(e.data[kDirty]) == 0xFF && counted.empty()) {
            counted.assign(e.data.begin(), e.data.end());
        }
    });
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    io::observe(nullptr);
    ASSERT_EQ(counted.size(), 208u);
    const Bytes applied = read_file("rows.dat");
    for (size_t tear = 34; tear <= 46; ++tear) {
        SCOPED_TRACE(tear);
        // The frames written or not, the header new up to the tear and old after it.
        for (bool frames_written : {false, true}) {
            Bytes dat = before;
            if (frames_written) {
                std::copy(applied.begin() + ISAM_HEADER_SIZE, applied.end(),
                          dat.begin() + ISAM_HEADER_SIZE);
            }
            std::copy(counted.begin(), counted.begin() + static_cast<long>(tear), dat.begin());
            write_file("rows.dat", dat);
            write_file("rows.idx", idx);
            EXPECT_EQ(ids_after_recovery(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        }
    }
}

// Reorganization refuses a file of this library whose frames do not account for the
// records its header counts, rather than drop records unseen.
TEST_F(CheckpointTest, FramesThatMissCountedRecordsAreRefused) {
    write_rows({1, 2, 3}, "three");
    isam_open(&f, "rows");
    insert(row(4, "four"));  // the header names its log
    Bytes dat = read_file("rows.dat");
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    Bytes lost = dat;
    // A checkpoint cut off after its mark, whose header counts more records than the frames
    // hold, with no log record.
    put16(lost, kDirty, 0xFFFF);
    put16(lost, kNrec, 9);
    uint32_t log_at = get32(lost, 4);
    ASSERT_NE(log_at, 0u);
    lost.resize(log_at);
    write_file("rows.dat", lost);
    isam_reorganize("rows");
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    EXPECT_EQ(read_file("rows.dat"), lost);
}

// isam_create over an existing file, stopped at any of its system calls (as a kill would
// stop it): the name leads to the old file or to the new, empty one, and it opens.
TEST_F(CheckpointTest, ReplacementStoppedAnywhereLeavesTheOldFileOrTheNew) {
    write_rows({1, 2, 3}, "old");
    const Bytes dat = read_file("rows.dat"), idx = read_file("rows.idx");
    IsamDef d = row_def("rows");
    long start = io::call_count();
    isam_create(&d);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    long total = io::call_count() - start;
    for (long k = 1; k <= total; ++k) {
        SCOPED_TRACE(k);
        write_file("rows.dat", dat);
        write_file("rows.idx", idx);
        io::fail_call(k);
        isam_create(&d);
        io::fail_call(0);
        std::vector<int> ids = ids_after_recovery();
        EXPECT_TRUE(ids == std::vector<int>{} || ids == (std::vector<int>{1, 2, 3}));
        for (const auto &e : fs::directory_iterator("."))
            EXPECT_EQ(e.path().filename().string().rfind(".isam-", 0), std::string::npos);
    }
}

// The handle's error outlives a close through the file opened again.
TEST_F(CheckpointTest, ReopenCloseReportsTheHandlesError) {
    write_rows({1, 2}, "two");
    isam_open(&f, "rows");
    insert(row(3, "three"));
    io::fail_call(1);  // the log's record of the next insert
    Bytes r = row(4, "four");
    isam_access(&f, r.data(), kRowSize, 0, ISAM_INSERT);
    io::fail_call(0);
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    EXPECT_EQ(isam_reopen_close(&f), ISAM_UNSPECIFIED);
    EXPECT_EQ(f.stream, nullptr);
    // Dirty: reorganization brings back what was acknowledged.
    EXPECT_EQ(ids_after_recovery(), (std::vector<int>{1, 2, 3}));
}

// Runs `work` in a child that may open `spare` more files; returns what it returns.
int with_descriptors(int spare, const std::function<int()> &work) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int lowest = ::dup(0);
        if (lowest < 0) ::_exit(100);
        ::close(lowest);
        rlimit limit{static_cast<rlim_t>(lowest + spare), static_cast<rlim_t>(lowest + spare)};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(101);
        ::_exit(work());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Out of descriptors, opening reports 11 (the file is neither missing nor damaged), and a
// reorganization fails with the pair as it was, clean.
TEST_F(CheckpointTest, TooFewDescriptorsAreNoDamage) {
    write_rows({1, 2, 3}, "three");
    const Bytes dat = read_file("rows.dat"), idx = read_file("rows.idx");
    for (int spare : {0, 1}) {
        EXPECT_EQ(with_descriptors(spare,
                                   [] {
                                       IsamFile g{};
                                       isam_open(&g, "rows");
                                       return static_cast<int>(isam_status);
                                   }),
                  ISAM_UNSPECIFIED)
            << spare;
    }
    for (int spare : {1, 2}) {
        EXPECT_EQ(with_descriptors(spare,
                                   [] {
                                       isam_reorganize("rows");
                                       return static_cast<int>(isam_status);
                                   }),
                  ISAM_UNSPECIFIED)
            << spare;
        EXPECT_EQ(read_file("rows.dat"), dat);
        EXPECT_EQ(read_file("rows.idx"), idx);
    }
}

}  // namespace
}  // namespace isamtest
