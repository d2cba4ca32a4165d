// SPDX-License-Identifier: MIT
#include "tests/isam/concurrency/roles.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace conc {

uint64_t StatusCounts::total() const {
    uint64_t n = 0;
    for (const auto &c : by_status)
        n += c.load();
    return n;
}

std::string StatusCounts::text() const {
    std::string s;
    for (int i = 0; i < kSlots; ++i) {
        uint64_t n = by_status[i].load();
        if (!n) continue;
        if (!s.empty()) s += ", ";
        s += "status " + std::to_string(i) + ": " + std::to_string(n);
    }
    return s.empty() ? "none" : s;
}

void Board::start() {
    next_version = kFirstLive + 1;
    flushing = kFirstLive;
    for (uint32_t id = 0; id < kIds; ++id)
        settled[id] = id < kFirstLive ? settled_word(id + 1, true) : settled_word(0, false);
}

namespace {

// Children report the first few findings of each kind on stderr, for the developer.
constexpr int kReportsEach = 5;

void put_id(Bytes &b, uint32_t id) {
    std::memset(b.data(), 0, b.size());
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<uint8_t>(id >> (8 * i));
}

class Writer {
   public:
    Writer(const char *name, Board *board, uint32_t seed, bool after_kills)
        : name_(name), board_(board), random_(seed), after_kills_(after_kills) {}

    [[noreturn]] void run() {
        ++board_->starts;
        if (open_file() && learn()) {
            uint32_t since = 0, every = flush_interval();
            while (!board_->stop.load()) {
                if (change()) ++since;
                if (since >= every) {
                    checkpoint(false);
                    since = 0;
                    every = flush_interval();
                }
            }
            checkpoint(true);
        }
        ::_exit(0);
    }

   private:
    // Flushing at least every 200 changes keeps the log (a change of a 64-byte record is a
    // log record of some 100 bytes) far below the 4 MiB at which the library would
    // checkpoint by itself, outside the flushes that the readers are told of.
    uint32_t flush_interval() { return 50 + random_() % 151; }

    bool open_file() {
        // No wait: a lone writer has nobody to wait for, and a change refused as busy
        // shows as such.
        while (!board_->stop.load()) {
            isam_open_at(&file_, AT_FDCWD, name_, ISAM_NO_SYNC);
            if (isam_status == ISAM_OKAY) return true;
            if (!after_kills_) {
                board_->failed.add(isam_status);
                return false;
            }
            board_->open_refused.add(isam_status);
            if (isam_status == ISAM_FILE_DIRTY) {
                // A killed writer's log: reorganizing brings its acknowledged changes in.
                isam_reorganize_at(AT_FDCWD, name_, ISAM_NO_SYNC | ISAM_WAIT_MS(3000));
                if (isam_status == ISAM_OKAY) {
                    ++board_->repairs;
                    continue;
                }
                board_->repair_refused.add(isam_status);
            }
            sleep_us(5000);
        }
        return false;
    }

    // The records as the file holds them: after a kill, the last flush and whatever the
    // reorganization brought back of the changes after it.
    bool learn() {
        version_.assign(kIds, 0);
        live_ = 0;
        Bytes r(kReclen);
        for (int16_t mode = ISAM_FIRST;; mode = ISAM_NEXT) {
            isam_access(&file_, r.data(), kReclen, 0, mode);
            if (isam_status == ISAM_END_OF_FILE || isam_status == ISAM_FILE_EMPTY) return true;
            if (isam_status != ISAM_OKAY) {
                board_->failed.add(isam_status);
                return false;
            }
            Fields f = fields_of(r.data());
            if (!record_intact(r.data()) || f.id >= kIds || version_[f.id]) {
                ++board_->torn_seen;
                continue;
            }
            version_[f.id] = f.version;
            ++live_;
        }
    }

    enum class Op { insert, remove, update };

    Op choose() {
        if (live_ < 450) return Op::insert;
        if (live_ > 550) return Op::remove;
        unsigned r = random_() % 100;
        return r < 80 ? Op::update : r < 90 ? Op::remove : Op::insert;
    }

    uint32_t pick(bool live) {
        for (;;) {
            uint32_t id = random_() % kIds;
            if ((version_[id] != 0) == live) return id;
        }
    }

    // One change; false when it was refused or failed.
    bool change() {
        Op op = choose();
        uint32_t id = pick(op != Op::insert);
        if (op != Op::insert && !find(id)) return false;
        uint64_t version = board_->next_version.fetch_add(1);
        if (op == Op::remove) raise_max(board_->deleting[id], version);
        Bytes r = op == Op::remove ? buffer_ : make_record(id, version);
        int16_t mode = op == Op::insert   ? ISAM_INSERT
                       : op == Op::remove ? ISAM_DELETE
                                          : ISAM_UPDATE;
        uint64_t t0 = now_ns();
        isam_access(&file_, r.data(), kReclen, 0, mode);
        raise_max(board_->longest_change_ns, now_ns() - t0);
        if (isam_status != ISAM_OKAY) {
            if (isam_status == ISAM_UNSPECIFIED && isam_busy()) {
                ++board_->refused;
                sleep_us(200);
            } else {
                board_->failed.add(isam_status);
                sleep_us(1000);
            }
            return false;
        }
        bool live = op != Op::remove;
        if (live && !version_[id]) ++live_;
        if (!live) --live_;
        version_[id] = live ? version : 0;
        pending_.push_back({id, settled_word(version, live)});
        ++board_->changes;
        return true;
    }

    // Makes `id` current under key 0 and checks that it is what this writer last made it.
    bool find(uint32_t id) {
        buffer_.resize(kReclen);
        put_id(buffer_, id);
        isam_access(&file_, buffer_.data(), kReclen, 0, ISAM_FIND);
        uint16_t status = isam_status;
        if (status != ISAM_OKAY && status != ISAM_RECORD_NOT_FOUND) {
            board_->failed.add(status);
            return false;
        }
        Fields f = fields_of(buffer_.data());
        if (!record_intact(buffer_.data())) ++board_->torn_seen;
        if (status == ISAM_OKAY && f.id == id && f.version == version_[id]) return true;
        if (board_->mismatches++ < kReportsEach)
            std::fprintf(stderr, "writer: record %u at version %llu found as %u at %llu (%u)\n", id,
                         static_cast<unsigned long long>(version_[id]), f.id,
                         static_cast<unsigned long long>(f.version), status);
        // Goes on from what the file holds; the mismatch fails the case.
        if (status == ISAM_RECORD_NOT_FOUND) {
            version_[id] = 0;
            --live_;
        } else if (f.id == id) {
            version_[id] = f.version;
        }
        return false;
    }

    // A flush, or at the end the close; what it made durable goes into `settled`.
    void checkpoint(bool close) {
        board_->flushing = board_->next_version.load() - 1;
        ++board_->flush_seq;
        uint64_t t0 = now_ns();
        uint16_t status = close ? isam_close(&file_) : isam_flush(&file_);
        uint64_t took = now_ns() - t0;
        raise_max(board_->longest_flush_ns, took);
        board_->flush_ns += took;
        if (status == ISAM_OKAY) {
            for (const Pending &p : pending_)
                board_->settled[p.id] = p.word;
            ++board_->flushes;
        } else {
            board_->failed.add(status);
        }
        pending_.clear();
        ++board_->flush_seq;
    }

    struct Pending {
        uint32_t id;
        uint64_t word;
    };

    const char *name_;
    Board *board_;
    std::mt19937 random_;
    bool after_kills_;
    IsamFile file_{};
    std::vector<uint64_t> version_;  // 0: not in the file
    uint32_t live_ = 0;
    std::vector<Pending> pending_;  // acknowledged since the last flush
    Bytes buffer_;
};

// The voluntary context switches of this process so far: the times it slept, waiting.
uint64_t voluntary_switches() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<uint64_t>(u.ru_nvcsw);
}

class Reader {
   public:
    Reader(const char *name, Board *board, uint32_t seed, bool check_versions)
        : name_(name),
          board_(board),
          tally_(&board->readers),
          random_(seed),
          check_versions_(check_versions) {}

    // A reader pauses after each round for three times as long as the round took, plus
    // up to 2 ms. Readers stay realistic so: a quarter of a core each at the most, four
    // of them one core, which leaves the writer a core of its own on a 2-core machine.
    // Readers that spun without a pause would measure the CPU share of the writer, not
    // whether it waits for them; a reader that waited for the writer still shows in its
    // slow calls, whatever its pause.
    [[noreturn]] void run() {
        while (!board_->stop.load()) {
            if (!board_->readers_on.load()) {
                sleep_us(2000);
                continue;
            }
            uint64_t t0 = now_ns();
            round();
            sleep_us((now_ns() - t0) * 3 / 1000 + random_() % 2001);
        }
        ::_exit(0);
    }

   private:
    // One timed read call: whether a checkpoint overlapped it, and how long it took.
    class Call {
       public:
        explicit Call(Reader *r)
            : r_(r),
              seq_(r->board_->flush_seq.load()),
              switches_(voluntary_switches()),
              t0_(now_ns()) {}

        // Ends the timing; the call's checks come before `quiet`, so that a checkpoint
        // that begins during them counts as overlapping.
        void stop() {
            elapsed_ = now_ns() - t0_;
            slept_ = voluntary_switches() != switches_;
        }

        // True when no checkpoint began or ended from the call's start to now. Records the
        // call's time.
        bool quiet() {
            uint64_t seq = r_->board_->flush_seq.load();
            bool quiet = seq == seq_ && seq % 2 == 0;
            ReaderTally *t = r_->tally_;
            raise_max(t->longest_call_ns, elapsed_);
            if (quiet) {
                raise_max(t->longest_quiet_call_ns, elapsed_);
                if (elapsed_ > kSlowCallNs) {
                    ++(slept_ ? t->slow_waited : t->slow_preempted);
                    if (slept_ && r_->slow_reports_++ < kReportsEach)
                        std::fprintf(stderr, "reader: a read call waited %.1f ms outside a flush\n",
                                     in_ms(elapsed_));
                }
            }
            return quiet;
        }

       private:
        Reader *r_;
        uint64_t seq_, switches_, t0_, elapsed_ = 0;
        bool slept_ = false;
    };

    void round() {
        Call open(this);
        isam_open_at(&file_, AT_FDCWD, name_, ISAM_READ_ONLY);
        uint16_t status = isam_status;
        bool busy = isam_busy();
        open.stop();
        open.quiet();
        if (status != ISAM_OKAY) {
            tally_->open_refused.add(status);
            if (busy) ++tally_->refused_busy;
            sleep_us(1000);
            return;
        }
        ++tally_->opens;
        bool whole = scan(0) && finds(8) && scan(1) && finds(8);
        Call close(this);
        isam_close(&file_);
        close.stop();
        close.quiet();
        if (whole) ++tally_->scans;
    }

    // Reads every record in the key's order; false when a read failed.
    bool scan(int16_t key) {
        uint32_t records = 0;
        for (int16_t mode = ISAM_FIRST;; mode = ISAM_NEXT) {
            Call call(this);
            isam_access(&file_, buffer_, kReclen, key, mode);
            uint16_t status = isam_status;
            call.stop();
            if (status == ISAM_END_OF_FILE || status == ISAM_FILE_EMPTY) {
                call.quiet();
                return true;
            }
            if (status != ISAM_OKAY) {
                call.quiet();
                tally_->read_failed.add(status);
                return false;
            }
            bool stale = check(buffer_);
            if (call.quiet() && stale) count_stale(fields_of(buffer_).id, "scan");
            ++tally_->records;
            if (++records > 4 * kIds) {
                ++tally_->runaway;
                return false;
            }
        }
    }

    // Finds random ids under key 0; false when a read failed.
    bool finds(int count) {
        for (int n = 0; n < count; ++n) {
            uint32_t id = random_() % kIds;
            put_id(id);
            Call call(this);
            isam_access(&file_, buffer_, kReclen, 0, ISAM_FIND);
            uint16_t status = isam_status;
            call.stop();
            if (status != ISAM_OKAY && status != ISAM_RECORD_NOT_FOUND) {
                call.quiet();
                tally_->read_failed.add(status);
                return false;
            }
            ++tally_->finds;
            Fields f = fields_of(buffer_);
            bool stale = check(buffer_);
            if (status == ISAM_OKAY && f.id != id) count_torn("a find of another id");
            // Not found, though a flush that had returned held it.
            if (status == ISAM_RECORD_NOT_FOUND && check_versions_ &&
                (board_->settled[id].load() & 1))
                stale = true;
            if (call.quiet() && stale) count_stale(id, "find");
        }
        return true;
    }

    void put_id(uint32_t id) {
        std::memset(buffer_, 0, sizeof buffer_);
        for (int i = 0; i < 4; ++i)
            buffer_[i] = static_cast<uint8_t>(id >> (8 * i));
    }

    // Checks a record read; returns whether it is older than the last flush that had
    // returned (which counts only when no checkpoint overlapped the call).
    bool check(const uint8_t *record) {
        Fields f = fields_of(record);
        if (!record_intact(record) || f.id >= kIds) {
            count_torn("a torn record");
            return false;
        }
        if (!check_versions_) return false;
        uint64_t flushing = board_->flushing.load();
        if (f.version > flushing) {
            if (tally_->future++ < kReportsEach)
                std::fprintf(stderr, "reader: record %u at version %llu, flushing %llu\n", f.id,
                             static_cast<unsigned long long>(f.version),
                             static_cast<unsigned long long>(flushing));
        }
        return f.version < (board_->settled[f.id].load() >> 1);
    }

    void count_torn(const char *what) {
        if (tally_->torn++ < kReportsEach)
            std::fprintf(stderr, "reader: %s (id %u, version %llu)\n", what, fields_of(buffer_).id,
                         static_cast<unsigned long long>(fields_of(buffer_).version));
    }

    void count_stale(uint32_t id, const char *how) {
        if (tally_->stale++ < kReportsEach)
            std::fprintf(stderr, "reader: %s of record %u older than the last flush (%llu)\n", how,
                         id, static_cast<unsigned long long>(board_->settled[id].load() >> 1));
    }

    const char *name_;
    Board *board_;
    ReaderTally *tally_;
    std::mt19937 random_;
    bool check_versions_;
    IsamFile file_{};
    uint8_t buffer_[kReclen];
    int slow_reports_ = 0;
};

}  // namespace

void run_writer(const char *name, Board *board, uint32_t seed, bool after_kills) {
    Writer(name, board, seed, after_kills).run();
}

void run_reader(const char *name, Board *board, uint32_t seed, bool check_versions) {
    Reader(name, board, seed, check_versions).run();
}

}  // namespace conc
