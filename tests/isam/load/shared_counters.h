// SPDX-License-Identifier: MIT
// Counters that every process of the load test adds to, in memory shared by all of them:
// what a killed process counted stays counted.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace load {

using Counter = std::atomic<uint64_t>;
static_assert(Counter::is_always_lock_free, "shared counters need lock-free atomics");

// One count per library status; statuses above 14 share the last slot.
struct StatusCounts {
    static constexpr int kSlots = 16;
    Counter by_status[kSlots];
    void add(uint16_t status) { ++by_status[std::min<int>(status, kSlots - 1)]; }
    uint64_t total() const;
};

struct SharedCounters {
    StatusCounts open_refused;    // isam_open by writers and readers
    StatusCounts change_refused;  // insert, delete, update
    StatusCounts find_failed;     // a writer's look-up before a delete or update
    StatusCounts flush_failed, close_failed, read_failed;
    StatusCounts reorganize_refused;  // by the reorganizer
    StatusCounts repair_refused;      // by a writer that found the file dirty
    Counter reorganizations, repairs;
    Counter scans, records_read, torn, disorder, count_mismatch;
    Counter found_missing;  // a writer found one of its acknowledged records changed or gone
    Counter aimed_kills;    // kills that hit a writer while it was making a change
    // What each writer is doing, for kills aimed at a change in progress.
    std::atomic<int> writer_phase[64];
    // Raised by each writer before and after each flush and close, so odd while one may be
    // checkpointing (and made even again when the writer is killed): a reader compares its
    // counts only over a scan that no checkpoint crossed, since a reader beside a writer
    // catches up with each checkpoint at its next read call.
    Counter writer_checkpoints[64];
};

enum WriterPhase : int { kIdle = 0, kChanging = 1 };

// Counters in memory that the children forked later share with this process.
SharedCounters *map_shared_counters();

// The stop request of a child: SIGTERM sets it; a child finishes what it is doing and ends.
void install_stop_handler();
bool stop_requested();

}  // namespace load
