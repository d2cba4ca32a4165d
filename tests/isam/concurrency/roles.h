// SPDX-License-Identifier: MIT
// The writer and the readers of the long cases, each in a forked child of its own, and the
// board in shared memory through which they and the test see each other.
//
// The writer changes records 0 to kIds - 1 of one file continuously (mostly updates, some
// deletes and inserts) and flushes every 50 to 200 changes. Each change gives its record a
// new version from one counter that only grows, so a version number also tells when the
// change was made. Before each flush the writer publishes the highest version it has given
// ("flushing"): no reader may see a higher one. After each flush that reports 0 it writes
// what the flush made durable into `settled`: no reader that starts a read call after that
// may see an older version. The writer's flush and close run inside an odd `flush_seq`, so
// that a reader can tell whether a checkpoint overlapped one of its calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "tests/isam/concurrency/concurrency_util.h"

namespace conc {

constexpr uint32_t kIds = 600;        // the ids the writer uses
constexpr uint32_t kFirstLive = 500;  // records 0 to 499 at the start, at versions 1 to 500
constexpr int kReaders = 4;
// A read call that takes longer than this while no checkpoint overlaps it waited for the
// writer, or was not given the CPU.
constexpr uint64_t kSlowCallNs = ms_ns(20);

// Counts by status code; codes above 14 share the last slot.
struct StatusCounts {
    static constexpr int kSlots = 16;
    std::atomic<uint64_t> by_status[kSlots];

    void add(uint16_t status) { ++by_status[status < kSlots ? status : kSlots - 1]; }
    uint64_t total() const;
    uint64_t of(uint16_t status) const { return by_status[status].load(); }
    // "none", or "status 3: 12, status 11: 4".
    std::string text() const;
};

struct ReaderTally {
    std::atomic<uint64_t> opens, scans, records, finds;
    StatusCounts open_refused, read_failed;
    std::atomic<uint64_t> refused_busy;           // of open_refused, those that isam_busy() names
    std::atomic<uint64_t> torn;                   // a record not whole, or not one of the writer's
    std::atomic<uint64_t> future;                 // a version above the one being flushed
    std::atomic<uint64_t> stale;                  // a version older than a flush that had returned
    std::atomic<uint64_t> runaway;                // a scan that read more records than exist
    std::atomic<uint64_t> longest_call_ns;        // any read call: open, read, close
    std::atomic<uint64_t> longest_quiet_call_ns;  // of those that no checkpoint overlapped
    // Calls over kSlowCallNs that no checkpoint overlapped: those in which the reader
    // slept (a voluntary context switch: it waited for something), and those in which it
    // only lost the CPU to other processes.
    std::atomic<uint64_t> slow_waited, slow_preempted;
};

// A record's entry in `settled`: the version of its last durable change, and whether that
// change left it in the file.
constexpr uint64_t settled_word(uint64_t version, bool live) {
    return version << 1 | (live ? 1 : 0);
}

struct Board {
    std::atomic<bool> stop;
    std::atomic<bool> readers_on;  // readers idle, holding no handle, while it is false

    // Written by the writer (and by `start`), read by the readers and the test.
    std::atomic<uint64_t> next_version;  // survives a killed writer
    std::atomic<uint64_t> flushing;
    std::atomic<uint64_t> flush_seq;
    std::atomic<uint64_t> settled[kIds];
    std::atomic<uint64_t> deleting[kIds];  // the highest version of a delete tried on the id

    // The writer's counts, over all its restarts.
    std::atomic<uint64_t> starts, changes, flushes, refused, mismatches, torn_seen, repairs;
    StatusCounts failed, open_refused, repair_refused;
    std::atomic<uint64_t> longest_change_ns, longest_flush_ns, flush_ns;  // flush_ns: all of them

    ReaderTally readers;

    // The state of a file that create_file(name, kFirstLive) made.
    void start();
};

// The writer. `after_kills`: it may be a restart after a killed writer; a file refused
// with 12 is then reorganized first, and the writer learns the records from the file.
[[noreturn]] void run_writer(const char *name, Board *board, uint32_t seed, bool after_kills);

// A reader: opens read-only, scans by key 0, finds some records, scans by key 1, finds some
// more, closes, pauses, again. Checks every record whole; with `check_versions` also that
// none is from the future and none stale.
[[noreturn]] void run_reader(const char *name, Board *board, uint32_t seed, bool check_versions);

}  // namespace conc
