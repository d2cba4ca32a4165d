// SPDX-License-Identifier: MIT
// One writer process and four reader processes on one file. Readers open and read while
// the writer writes, and see the state of its last flush: never a change made after it,
// never a torn record, never an older state once a flush has returned; they never wait for
// the writer outside its flushes, and the writer never waits for them. Then the same with
// the writer and the readers killed at random moments: nothing that a flush acknowledged is
// lost, and no reader sees a torn record.
//
// Each case runs QUELMA_CONCURRENCY_SECONDS (60 by default, at least 4).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "tests/isam/concurrency/roles.h"
#include "tests/support/temp_dir_test.h"

namespace conc {
namespace {

constexpr const char *kFile = "shared";

using WriterAndReaders = quelma_test::TempDirTest;

unsigned long long n(uint64_t v) {
    return static_cast<unsigned long long>(v);
}

void print_readers(const ReaderTally &t) {
    std::printf(
        "readers: %llu opens, %llu whole rounds, %llu records scanned, %llu finds\n"
        "  opens refused: %s (%llu busy); reads failed: %s\n"
        "  torn %llu, from the future %llu, stale %llu, runaway scans %llu\n"
        "  longest read call %.2f ms, longest outside a flush %.2f ms\n"
        "  calls over %.0f ms outside a flush: %llu waited, %llu only lost the CPU\n",
        n(t.opens), n(t.scans), n(t.records), n(t.finds), t.open_refused.text().c_str(),
        n(t.refused_busy), t.read_failed.text().c_str(), n(t.torn), n(t.future), n(t.stale),
        n(t.runaway), in_ms(t.longest_call_ns), in_ms(t.longest_quiet_call_ns), in_ms(kSlowCallNs),
        n(t.slow_waited), n(t.slow_preempted));
}

void print_writer(const Board &b) {
    std::printf(
        "writer: %llu starts, %llu changes, %llu flushes; changes refused as busy %llu; "
        "failed: %s; own records not as made %llu, torn %llu\n"
        "  longest change %.2f ms, longest flush %.2f ms\n",
        n(b.starts), n(b.changes), n(b.flushes), n(b.refused), b.failed.text().c_str(),
        n(b.mismatches), n(b.torn_seen), in_ms(b.longest_change_ns), in_ms(b.longest_flush_ns));
}

// The processes of a case, each ended and waited for at the end.
class Crew {
   public:
    Crew(Board *board, uint32_t seed, bool kills) : board_(board), seed_(seed), kills_(kills) {}
    ~Crew() { kill_all(); }

    void start_all() {
        writer_ = start_writer();
        for (int i = 0; i < kReaders; ++i)
            readers_.push_back(start_reader());
    }

    pid_t start_writer() {
        uint32_t seed = seed_ + 7919u * ++starts_;
        return start_child([=, this] { run_writer(kFile, board_, seed, kills_); });
    }

    pid_t start_reader() {
        uint32_t seed = seed_ + 104729u * ++starts_;
        return start_child([=, this] { run_reader(kFile, board_, seed, !kills_); });
    }

    // Asks every process to stop and waits for it; returns what went wrong.
    std::vector<std::string> stop_all() {
        board_->stop = true;
        std::vector<std::string> errors;
        uint64_t deadline = now_ns() + ms_ns(30000);
        for (pid_t pid : all()) {
            std::string e = wait_child(pid, deadline);
            if (!e.empty()) errors.push_back(e);
        }
        writer_ = -1;
        readers_.clear();
        return errors;
    }

    void kill_all() {
        for (pid_t pid : all())
            kill_child(pid);
        writer_ = -1;
        readers_.clear();
    }

    // Children that ended by themselves, which none should; each is started again.
    std::vector<std::string> restart_ended() {
        std::vector<std::string> errors;
        auto check = [&](pid_t &pid, bool writer) {
            int status = 0;
            if (pid <= 0 || ::waitpid(pid, &status, WNOHANG) != pid) return;
            errors.push_back(std::string(writer ? "the writer" : "a reader") +
                             " ended by itself, wait status " + std::to_string(status));
            pid = writer ? start_writer() : start_reader();
        };
        check(writer_, true);
        for (pid_t &r : readers_)
            check(r, false);
        return errors;
    }

    void kill_writer() {
        kill_child(writer_);
        writer_ = start_writer();
    }

    void kill_reader(size_t i) {
        kill_child(readers_[i]);
        readers_[i] = start_reader();
    }

   private:
    std::vector<pid_t> all() const {
        std::vector<pid_t> pids = readers_;
        if (writer_ > 0) pids.push_back(writer_);
        return pids;
    }

    Board *board_;
    uint32_t seed_;
    bool kills_;
    unsigned starts_ = 0;
    pid_t writer_ = -1;
    std::vector<pid_t> readers_;
};

// The writer's changes per second alone and beside the readers, and the share of its time
// that it spent in flushes.
struct Window {
    uint64_t changes = 0, ns = 0, flushes = 0, flush_ns = 0;

    double rate() const { return changes / (ns / 1e9); }
    double in_flush() const { return 100.0 * flush_ns / ns; }
    double per_flush_ms() const { return flushes ? in_ms(flush_ns) / flushes : 0; }
};
struct Throughput {
    Window alone, beside;
};

// Alternates windows of the writer alone (a fifth of the time) and beside the readers,
// one pair per 10 s. Alternating, rather than one long window of each, gives both the same
// share of whatever else a shared machine runs meanwhile. The first 300 ms after each switch
// count for neither: readers starting or finishing a round.
Throughput measure(Board *board, unsigned seconds) {
    constexpr uint64_t kSettle = ms_ns(300);
    uint64_t cycles = seconds / 10 ? seconds / 10 : 1;
    uint64_t cycle = ms_ns(1000) * seconds / cycles;
    Throughput t;
    auto window = [&](bool readers, uint64_t length, Window *w) {
        board->readers_on = readers;
        sleep_us(kSettle / 1000);
        uint64_t c0 = board->changes.load(), f0 = board->flushes.load();
        uint64_t fns0 = board->flush_ns.load(), t0 = now_ns();
        sleep_us((length - kSettle) / 1000);
        w->changes += board->changes.load() - c0;
        w->flushes += board->flushes.load() - f0;
        w->flush_ns += board->flush_ns.load() - fns0;
        w->ns += now_ns() - t0;
    };
    for (uint64_t i = 0; i < cycles; ++i) {
        window(false, cycle / 5, &t.alone);
        window(true, cycle - cycle / 5, &t.beside);
    }
    board->readers_on = false;
    return t;
}

TEST_F(WriterAndReaders, ReadersBesideAWriter) {
    const unsigned seconds = run_seconds(60, 4);
    const auto seed = static_cast<uint32_t>(std::time(nullptr));
    ASSERT_EQ(create_file(kFile, kFirstLive), ISAM_OKAY);
    Shared<Board> board;
    board->start();
    board->readers_on = false;
    Crew crew(&*board, seed, false);
    crew.start_all();
    ASSERT_TRUE(wait_until([&] { return board->changes.load() > 0; }, now_ns() + ms_ns(5000)))
        << "the writer made no change: " << board->failed.text();

    Throughput t = measure(&*board, seconds);
    std::vector<std::string> errors = crew.stop_all();

    std::printf("%u s, seed %u; writer alone %.0f changes/s, beside %d readers %.0f (%.0f%%)\n",
                seconds, seed, t.alone.rate(), kReaders, t.beside.rate(),
                100 * t.beside.rate() / t.alone.rate());
    std::printf(
        "  time in flushes: alone %.1f%% (%.3f ms a flush), beside readers %.1f%% (%.3f ms)\n",
        t.alone.in_flush(), t.alone.per_flush_ms(), t.beside.in_flush(), t.beside.per_flush_ms());
    print_writer(*board);
    print_readers(board->readers);
    for (const std::string &e : errors)
        ADD_FAILURE() << e;

    const Board &b = *board;
    const ReaderTally &r = b.readers;
    EXPECT_GT(b.flushes.load(), 0u);
    EXPECT_EQ(b.refused.load(), 0u) << "the writer waited for readers";
    EXPECT_EQ(b.failed.total(), 0u) << b.failed.text();
    EXPECT_EQ(b.mismatches.load(), 0u);
    EXPECT_EQ(b.torn_seen.load(), 0u);
    EXPECT_GT(r.scans.load(), 0u);
    EXPECT_EQ(r.open_refused.total(), 0u) << r.open_refused.text();
    EXPECT_EQ(r.read_failed.total(), 0u) << r.read_failed.text();
    EXPECT_EQ(r.torn.load(), 0u);
    EXPECT_EQ(r.future.load(), 0u) << "readers saw changes made after the writer's last flush";
    EXPECT_EQ(r.stale.load(), 0u) << "readers did not take up a flush that had returned";
    EXPECT_EQ(r.runaway.load(), 0u);
    // A call that slept while no checkpoint ran waited for the writer. One that only lost
    // the CPU to other processes (printed above) says nothing of the library.
    EXPECT_EQ(r.slow_waited.load(), 0u) << "read calls waited for the writer outside its flushes";
    EXPECT_GE(t.beside.rate(), 0.8 * t.alone.rate()) << "the readers slowed the writer down";
}

// What the file holds at the end, against what flushes acknowledged.
struct Final {
    uint16_t open_status = 0, reorganize_status = 0;
    bool reorganized = false;
    uint64_t records = 0, by_group = 0, counted = 0, torn = 0, lost = 0, unknown = 0;
};

Final final_check(const Board &b) {
    Final out;
    IsamFile f{};
    isam_open_at(&f, AT_FDCWD, kFile, 0);
    if (isam_status == ISAM_FILE_DIRTY) {
        out.reorganized = true;
        isam_reorganize_at(AT_FDCWD, kFile, ISAM_WAIT_MS(3000));
        out.reorganize_status = isam_status;
        isam_open_at(&f, AT_FDCWD, kFile, 0);
    }
    out.open_status = isam_status;
    if (out.open_status != ISAM_OKAY) return out;
    out.counted = isam_record_count(&f);
    std::map<uint32_t, uint64_t> version;
    uint8_t r[kReclen];
    for (int16_t key = 0; key < 2; ++key) {
        for (int16_t mode = ISAM_FIRST;; mode = ISAM_NEXT) {
            isam_access(&f, r, kReclen, key, mode);
            if (isam_status != ISAM_OKAY) break;
            Fields fields = fields_of(r);
            if (!record_intact(r) || fields.id >= kIds) {
                ++out.torn;
                continue;
            }
            if (key == 1) {
                ++out.by_group;
                continue;
            }
            ++out.records;
            if (version.count(fields.id) || fields.version >= b.next_version.load()) ++out.unknown;
            version[fields.id] = fields.version;
        }
    }
    isam_close(&f);
    for (uint32_t id = 0; id < kIds; ++id) {
        uint64_t word = b.settled[id].load(), flushed = word >> 1;
        auto found = version.find(id);
        // Present: at the flushed version or a later one (an acknowledged change after the
        // last flush, or the one in flight at the kill). Absent: deleted by the last flush,
        // or by a delete tried after it.
        bool kept = found != version.end() ? found->second >= flushed
                                           : !(word & 1) || b.deleting[id].load() > flushed;
        if (!kept) ++out.lost;
    }
    return out;
}

// Spins up to 300 ms until the writer is inside a flush, then a random few microseconds
// more, so that the kill that follows lands at any point of the checkpoint. A flush takes
// well under a millisecond: polling with sleeps would seldom see one.
bool catch_in_flush(const Board &b, std::mt19937 &random) {
    uint64_t limit = now_ns() + ms_ns(300);
    while (b.flush_seq.load() % 2 == 0) {
        if (now_ns() >= limit) return false;
    }
    for (unsigned spin = random() % 20000; spin > 0; --spin)
        std::atomic_signal_fence(std::memory_order_seq_cst);
    return true;
}

TEST_F(WriterAndReaders, ReadersBesideAKilledWriter) {
    const unsigned seconds = run_seconds(60, 4);
    const auto seed = static_cast<uint32_t>(std::time(nullptr));
    std::mt19937 random(seed);
    ASSERT_EQ(create_file(kFile, kFirstLive), ISAM_OKAY);
    Shared<Board> board;
    board->start();
    board->readers_on = true;
    Crew crew(&*board, seed, true);
    crew.start_all();

    // A kill every 150 to 600 ms: three in four at the writer, half of those aimed inside
    // its flush (a checkpoint cut short), where a kill at a random moment seldom lands;
    // the others at a reader.
    std::vector<std::string> errors;
    unsigned writer_kills = 0, flush_kills = 0, reader_kills = 0;
    const uint64_t end = now_ns() + ms_ns(1000) * seconds;
    while (now_ns() + ms_ns(600) < end) {
        sleep_us(150000 + random() % 450001);
        for (const std::string &e : crew.restart_ended())
            errors.push_back(e);
        if (random() % 4 == 3) {
            crew.kill_reader(random() % kReaders);
            ++reader_kills;
            continue;
        }
        if (random() % 2 && catch_in_flush(*board, random)) ++flush_kills;
        crew.kill_writer();
        ++writer_kills;
    }
    crew.kill_all();  // the writer too, dirty: the final check repairs the file
    Final f = final_check(*board);

    const Board &b = *board;
    const ReaderTally &r = b.readers;
    std::printf("%u s, seed %u; kills: writer %u (%u aimed inside a flush), readers %u\n", seconds,
                seed, writer_kills, flush_kills, reader_kills);
    std::printf("writer: opens refused %s; reorganizations %llu, refused %s\n",
                b.open_refused.text().c_str(), n(b.repairs), b.repair_refused.text().c_str());
    print_writer(b);
    print_readers(r);
    std::printf(
        "final: %s, open status %u; %llu records (%llu by key 1, %llu counted); torn %llu, "
        "lost %llu, unknown or doubled %llu\n",
        f.reorganized ? "reorganized" : "clean", f.open_status, n(f.records), n(f.by_group),
        n(f.counted), n(f.torn), n(f.lost), n(f.unknown));
    for (const std::string &e : errors)
        ADD_FAILURE() << e;

    EXPECT_GT(writer_kills, 0u);
    EXPECT_GT(b.flushes.load(), 0u);
    EXPECT_GT(b.repairs.load(), 0u);
    EXPECT_EQ(b.failed.total(), 0u) << b.failed.text();
    EXPECT_EQ(b.refused.load(), 0u) << "a lone writer was refused as busy";
    EXPECT_EQ(b.mismatches.load(), 0u) << "the writer's own records changed under it";
    EXPECT_EQ(b.torn_seen.load(), 0u);
    EXPECT_GT(r.opens.load(), 0u);
    EXPECT_EQ(r.torn.load(), 0u) << "readers saw torn records";
    EXPECT_EQ(r.runaway.load(), 0u);
    ASSERT_EQ(f.reorganize_status, ISAM_OKAY);
    ASSERT_EQ(f.open_status, ISAM_OKAY);
    EXPECT_EQ(f.torn, 0u);
    EXPECT_EQ(f.lost, 0u) << "changes that a flush acknowledged are gone";
    EXPECT_EQ(f.unknown, 0u);
    EXPECT_EQ(f.by_group, f.records);
    EXPECT_EQ(f.counted, f.records);
}

}  // namespace
}  // namespace conc
