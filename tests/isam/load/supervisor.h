// SPDX-License-Identifier: MIT
// Runs the load test's processes: starts the writers, the readers and the reorganizer,
// kills random writers and readers with SIGKILL and starts them again (unless tight),
// and stops every process at the end.
#pragma once

#include "tests/isam/load/load_options.h"
#include "tests/isam/load/shared_counters.h"

namespace load {

struct RunFigures {
    int processes = 0;  // started, restarts included
    int kills = 0;
    int failed = 0;  // ended by themselves with a failure, or not stopping when asked
};

RunFigures supervise(const LoadOptions &options, SharedCounters *counters);

}  // namespace load
