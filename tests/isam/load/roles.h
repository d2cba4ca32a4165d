// SPDX-License-Identifier: MIT
// The processes of the load test besides the supervisor. Each runs in a forked child, in
// the folder of the record file, until SIGTERM asks it to stop, and then ends with _exit.
#pragma once

#include <cstdint>
#include <random>

#include "tests/isam/load/load_options.h"
#include "tests/isam/load/shared_counters.h"

namespace load {

// Random inserts, deletes and updates of the writer's own records, a few per opening.
[[noreturn]] void run_writer(const LoadOptions &options, int slot, uint32_t seed,
                             SharedCounters *counters);

// Scans by both keys, checking every record whole and every key in order.
[[noreturn]] void run_reader(const LoadOptions &options, int slot, uint32_t seed,
                             SharedCounters *counters);

// Reorganizes every 0.1 to 0.5 s, or back to back in tight mode.
[[noreturn]] void run_reorganizer(const LoadOptions &options, uint32_t seed,
                                  SharedCounters *counters);

// Sleeps a random time from `low_ms` to `high_ms` milliseconds.
void pause_ms(std::mt19937 &random, unsigned low_ms, unsigned high_ms);

}  // namespace load
