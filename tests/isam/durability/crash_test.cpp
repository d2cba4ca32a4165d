// SPDX-License-Identifier: MIT
// Killed writers: a child process writes a seeded random mix of inserts, deletes,
// updates, flushes, reopenings and reorganizations to a record file and reports each
// operation to the parent before and after it; the parent kills it with SIGKILL at a
// random moment. The file must then open (after a reorganization where it is dirty) and
// hold exactly the records of the completed operations, the one in flight counting
// either way but never torn, and every key must list them in its order. (Dirty: what
// opening refuses with 12, a checkpoint cut off or a log that no live writer holds.)
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <map>
#include <optional>
#include <random>

#include "durability_util.h"
#include "isam/io.h"

namespace durable {
namespace {

// The order matters: step() takes everything up to kUpdate as an operation on one record, so new
// operations without a record belong after it.
enum Op : uint8_t { kInsert, kDelete, kUpdate, kFlush, kReopen, kReorganize };
constexpr uint8_t kBegin = 'B', kEnd = 'E', kFailed = 'F';

// One report through the pipe; small enough to arrive whole.
struct Report {
    // The fields fill 1 + 1 + 2 + 4 + 4 = 12 bytes without padding. Both ends of the pipe run the
    // same program, so the raw bytes can be sent as they are.
    uint8_t phase;
    uint8_t op;
    uint16_t status;
    uint32_t id;
    uint32_t version;
};

struct Config {
    const char *name;
    uint16_t reclen;       // 0: records of variable length
    int reorganize_every;  // operations between two reorganizations
    int prefill;           // records inserted before the mix begins
    int rounds;
};

// choose() inserts only while one more record stays below this, so the mix holds at most 59
// records and never runs into a full file.
constexpr uint16_t kMaxrec = 60;
constexpr int kMaxOps = 4000;  // the child then waits to be killed
constexpr long kMaxDelayUs = 25000;

// A record's length follows from its id, so that updates keep it; some variable-length
// records are longer than the copy buffer's first size.
uint16_t record_length(const Config &c, uint32_t id) {
    if (c.reclen) return c.reclen;
    // The hash depends on the id alone. A value of 1600 is divisible by 16 and gives 1025 + 100 =
    // 1125 bytes; 1601 gives kMinRecord + 1.
    uint32_t h = mix(id ^ 0x5bd1e995u);
    return h % 16 == 0 ? static_cast<uint16_t>(1025 + h % 1500)
                       : static_cast<uint16_t>(kMinRecord + h % 200);
}

Bytes record_of(const Config &c, uint32_t id, uint32_t version) {
    return make_record(id, version, record_length(c, id));
}

// --- the child ---

class Writer {
   public:
    Writer(const Config &c, uint32_t seed, int fd) : c_(c), rng_(seed), fd_(fd) {}

    // Never returns, so the forked child cannot fall back into the test framework's code.
    [[noreturn]] void run() {
        isam_open(&f_, "rows");
        if (isam_status != ISAM_OKAY) fail(kReopen, 0, isam_status);
        for (int n = 0; n < kMaxOps; ++n)
            step(n);
        isam_close(&f_);
        // Having run out of operations, the child waits instead of exiting, because the parent
        // accepts only SIGKILL as its end.
        for (;;)
            ::pause();
    }

   private:
    void send(Report r) {
        // A write interrupted by a signal is repeated; a lost end report would make a completed
        // operation look unfinished.
        while (::write(fd_, &r, sizeof r) < 0 && errno == EINTR) {
        }
    }

    // Leaves through _exit, which runs no exit handlers and does not flush output buffers
    // inherited from the parent.
    [[noreturn]] void fail(Op op, uint32_t id, uint16_t status) {
        send({kFailed, op, status, id, 0});
        ::_exit(2);
    }

    // Once enough records exist, the draw gives 40 percent inserts, 25 deletes, 25 updates, 6
    // flushes and 4 reopenings. A full file turns an insert into a delete, an empty one turns
    // deletes and updates into inserts.
    Op choose(int n) {
        // This comes first, so prefill also acts as a floor later on: with 20, a delete that
        // leaves 19 records is followed by an insert, even where a reorganization is due.
        if (live_.size() < static_cast<size_t>(c_.prefill)) return kInsert;
        if ((n + 1) % c_.reorganize_every == 0) return kReorganize;
        int r = static_cast<int>(rng_() % 100);
        if (r < 40) return live_.size() + 1 < kMaxrec ? kInsert : kDelete;
        if (r < 65) return live_.empty() ? kInsert : kDelete;
        if (r < 90) return live_.empty() ? kInsert : kUpdate;
        return r < 96 ? kFlush : kReopen;
    }

    void step(int n) {
        Op op = choose(n);
        // The test for an empty list avoids a remainder by zero.
        size_t pick = live_.empty() ? 0 : rng_() % live_.size();
        // The multiplier is odd, so ids repeat only after 2^32 inserts. They do not ascend either:
        // the first is 2654435761, the second 1013904226, so new keys land throughout the index.
        uint32_t id = op == kInsert   ? ++count_ * 2654435761u
                      : op <= kUpdate ? live_[pick].first
                                      : 0;
        // The higher version gives an update other contents than before, which lets the parent
        // tell the old record from the new.
        uint32_t version = op == kUpdate ? live_[pick].second + 1 : 0;
        // Must go out before the file is touched; otherwise a kill during the operation would
        // leave a change the parent has not heard of.
        send({kBegin, op, 0, id, version});
        uint16_t status = perform(op, id, version, pick);
        if (status != ISAM_OKAY) fail(op, id, status);
        send({kEnd, op, 0, id, version});
    }

    // Makes the record of `id` current under key 0 and checks its contents.
    uint16_t find(uint32_t id, uint32_t version, Bytes *buf) {
        *buf = record_of(c_, id, version);
        // Kept apart because the access takes the key from buf and puts the record it finds there.
        Bytes expected = *buf;
        isam_access(&f_, buf->data(), static_cast<uint16_t>(buf->size()), 0, ISAM_FIND);
        if (isam_status != ISAM_OKAY) return isam_status;
        // Codes from 100 up are the test's own and mark a failed check in the writer rather than a
        // status of the library.
        return *buf == expected ? ISAM_OKAY : 100;
    }

    uint16_t perform(Op op, uint32_t id, uint32_t version, size_t pick) {
        Bytes buf;
        switch (op) {
            case kInsert:
                buf = record_of(c_, id, 0);
                isam_access(&f_, buf.data(), static_cast<uint16_t>(buf.size()), 0, ISAM_INSERT);
                if (isam_status == ISAM_OKAY) live_.emplace_back(id, 0);
                return isam_status;
            case kDelete:
                // Deleting applies to the current record, so find() has to select it first; the
                // update below depends on the same step.
                if (find(id, live_[pick].second, &buf) != ISAM_OKAY) return 101;
                isam_access(&f_, buf.data(), static_cast<uint16_t>(buf.size()), 0, ISAM_DELETE);
                // Done before the status is known, which does no harm: on a failure step() ends
                // the process and the list is not used again.
                live_.erase(live_.begin() + static_cast<long>(pick));
                return isam_status;
            case kUpdate:
                if (find(id, live_[pick].second, &buf) != ISAM_OKAY) return 102;
                // find() left the old contents in buf, so the new version is built only after it.
                buf = record_of(c_, id, version);
                isam_access(&f_, buf.data(), static_cast<uint16_t>(buf.size()), 0, ISAM_UPDATE);
                live_[pick].second = version;
                return isam_status;
            case kFlush:
                return isam_flush(&f_);
            case kReopen:
            case kReorganize:
                // Both operations give up the handle first; a reorganization works on the closed
                // file and differs from a reopening only by the call between.
                if (isam_close(&f_) != ISAM_OKAY) return isam_status;
                if (op == kReorganize) isam_reorganize("rows");
                if (isam_status != ISAM_OKAY) return isam_status;
                isam_open(&f_, "rows");
                return isam_status;
        }
        return 103;
    }

    const Config &c_;
    std::mt19937 rng_;
    int fd_;
    IsamFile f_{};
    std::vector<std::pair<uint32_t, uint32_t>> live_;  // id and version
    uint32_t count_ = 0;
};

// --- the parent ---

// Reads what the pipe holds, waiting for more until the deadline (or its end, when none).
void drain(int fd, std::vector<uint8_t> *out,
           std::optional<std::chrono::steady_clock::time_point> deadline) {
    uint8_t chunk[4096];
    for (;;) {
        int wait_ms = -1;
        if (deadline) {
            auto left = *deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) return;
            // Rounded up, since 0.4 ms cut to 0 would make poll return at once and the loop spin
            // until the deadline.
            wait_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        }
        pollfd p{fd, POLLIN, 0};
        // A timeout or an interrupted wait leads back to the top, where the deadline is checked.
        if (::poll(&p, 1, wait_ms) <= 0) continue;
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A read of 0 means that no process holds the write end any more, which ends the final
        // drain.
        if (n == 0 && !deadline) return;
        if (n > 0) out->insert(out->end(), chunk, chunk + n);
    }
}

struct Tally {
    int kills = 0, in_reorganization = 0, in_update = 0, journal_entries = 0, recovered = 0;
    long operations = 0, records = 0;
};

class CrashTest : public TempDirTest, public testing::WithParamInterface<Config> {
   protected:
    // Kills one child at a random moment and checks the file it leaves.
    void round(uint32_t seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Config &c = GetParam();
        // All rounds of a test share one directory, so what the previous kill left is cleared
        // first.
        for (const char *name : {"rows.dat", "rows.idx", "isam.tmp", "rows.dat~"})
            fs::remove(name);
        IsamDef def = record_def("rows", c.reclen, kMaxrec);
        isam_create(&def);
        ASSERT_EQ(isam_status, ISAM_OKAY);

        // Made before the fork so that both processes inherit it.
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            Writer(c, seed, fds[1]).run();
        }
        ::close(fds[1]);
        // Seeded apart from the child's generator, so the delay does not follow from the first
        // operation chosen. The seed repeats the child's choices, not the exact point of the kill.
        std::mt19937 rng(seed ^ 0x9e3779b9u);
        auto delay = std::chrono::microseconds(rng() % kMaxDelayUs);
        std::vector<uint8_t> bytes;
        // Reading during the delay keeps the pipe from filling up, which would block the child in
        // send() and not in the library.
        drain(fds[0], &bytes, std::chrono::steady_clock::now() + delay);
        ::kill(pid, SIGKILL);
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        // Collects the reports written up to the kill. It ends only because the parent has closed
        // its own copy of the write end.
        drain(fds[0], &bytes, std::nullopt);
        ::close(fds[0]);
        ++tally_.kills;
        check(bytes, WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL);
    }

    void check(const std::vector<uint8_t> &bytes, bool killed) {
        std::map<uint32_t, Bytes> done;
        std::optional<Report> in_flight;
        // Takes whole reports only.
        for (size_t at = 0; at + sizeof(Report) <= bytes.size(); at += sizeof(Report)) {
            Report r;
            // Copied out because the byte buffer promises no alignment for a Report.
            std::memcpy(&r, bytes.data() + at, sizeof r);
            ASSERT_NE(r.phase, kFailed) << "operation " << int{r.op} << " reported " << r.status;
            if (r.phase == kBegin) {
                in_flight = r;
                continue;
            }
            apply(r, &done);
            // An end report closes the operation begun before it, so after the loop in_flight
            // holds a value only if the last operation never reported its end.
            in_flight.reset();
            ++tally_.operations;
        }
        ASSERT_TRUE(killed) << "the writer ended on its own";
        // The two maps are the only states allowed. They are equal when the operation in flight
        // was a flush, a reopening or a reorganization, as apply() changes nothing for these.
        std::map<uint32_t, Bytes> with_in_flight = done;
        if (in_flight) {
            apply(*in_flight, &with_in_flight);
            tally_.in_reorganization += in_flight->op == kReorganize;
            tally_.in_update += in_flight->op == kUpdate;
        }
        // Read before isam_open, so that it shows the state at the kill. A first word other than
        // zero counts as an entry.
        Bytes journal = read_file("rows.jnl");
        tally_.journal_entries += journal.size() >= 4 && get32(journal, 0) != 0;

        IsamFile f{};
        isam_open(&f, "rows");
        tally_.recovered += isam_status == ISAM_FILE_DIRTY;
        // Only a dirty file may be repaired; a status other than this or success fails the round
        // below.
        if (isam_status == ISAM_FILE_DIRTY) {
            isam_reorganize("rows");
            ASSERT_EQ(isam_status, ISAM_OKAY);
            isam_open(&f, "rows");
        }
        ASSERT_EQ(isam_status, ISAM_OKAY);
        std::vector<Bytes> got;
        EXPECT_TRUE(scan_key(&f, 0, &got));
        std::map<uint32_t, Bytes> found;
        for (const Bytes &r : got)
            found[get32(r, 0)] = r;
        // Whole contents are compared, so a record mixed from two versions matches neither map.
        EXPECT_TRUE(found == done || found == with_in_flight)
            << found.size() << " records found, " << done.size() << " completed";
        EXPECT_TRUE(holds_exactly(&f, got));
        tally_.records += static_cast<long>(got.size());
        EXPECT_EQ(isam_close(&f), ISAM_OKAY);
    }

    // An end report carries the id and version again, which is enough to rebuild the record
    // without its begin report.
    void apply(const Report &r, std::map<uint32_t, Bytes> *records) {
        if (r.op == kInsert || r.op == kUpdate)
            (*records)[r.id] = record_of(GetParam(), r.id, r.version);
        if (r.op == kDelete) records->erase(r.id);
    }

    // Runs once for each configuration, after all its rounds, so the figures are sums over them.
    void TearDown() override {
        std::cout << "[ crashes  ] " << GetParam().name << ": " << tally_.kills << " kills, "
                  << tally_.in_reorganization << " inside a reorganization, " << tally_.in_update
                  << " inside an update, " << tally_.journal_entries
                  << " update journals left to complete, " << tally_.recovered
                  << " files reorganized after the kill, " << tally_.operations
                  << " operations completed, " << tally_.records << " records checked\n";
        RecordProperty("kills", tally_.kills);
        RecordProperty("kills_in_reorganization", tally_.in_reorganization);
        RecordProperty("journals_left", tally_.journal_entries);
        RecordProperty("records_checked", static_cast<int>(tally_.records));
        TempDirTest::TearDown();
    }

    Tally tally_;
};

TEST_P(CrashTest, FileHoldsExactlyTheCompletedWrites) {
    const Config &c = GetParam();
    // A fatal failure leaves only round() or check(), so the loop has to ask for it. The seeds of
    // the configurations do not overlap: FixedLength uses 1000 * 41 + 100 * 80 = 49000 to 49059.
    for (int i = 0; i < c.rounds && !HasFatalFailure(); ++i)
        round(static_cast<uint32_t>(1000 * (c.reclen + 1) + 100 * c.reorganize_every + i));
}

const Config kConfigs[] = {
    {"FixedLength", 40, 80, 0, 60},
    {"VariableLength", 0, 80, 0, 60},
    {"FixedLengthReorganizing", 40, 3, 20, 60},
    {"VariableLengthReorganizing", 0, 3, 20, 60},
    // Records of many pages, whose frames are reused and overwritten: a kill can cut short
    // a write that spans pages.
    {"LargeFixedLength", 30000, 1000, 3, 60},
};

// GoogleTest finds this through the namespace of Config and prints the name instead of the raw
// bytes.
void PrintTo(const Config &c, std::ostream *os) {
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Writers, CrashTest, testing::ValuesIn(kConfigs),
                         [](const testing::TestParamInfo<Config> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace durable
