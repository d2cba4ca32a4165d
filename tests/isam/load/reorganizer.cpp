// SPDX-License-Identifier: MIT
// The reorganizer, and the random pauses that every role takes.
#include <unistd.h>

#include "isam/isam.h"
#include "tests/isam/load/roles.h"

namespace load {

// Reorganizes the file again and again until a stop is requested, counting successes and, by
// status, refusals, after which it simply tries again. The stop is tested once a turn, before the
// pause.
void run_reorganizer(const LoadOptions &options, uint32_t seed, SharedCounters *counters) {
    std::mt19937 random(seed);
    while (!stop_requested()) {
        if (!options.tight) pause_ms(random, 100, 500);
        isam_reorganize(kFileName);
        if (isam_status == ISAM_OKAY)
            ++counters->reorganizations;
        else
            counters->reorganize_refused.add(isam_status);
    }
    ::_exit(0);
}

void pause_ms(std::mt19937 &random, unsigned low_ms, unsigned high_ms) {
    // Both ends are included: 100 and 500 give 100 + random() % 401.
    unsigned ms = low_ms + (high_ms > low_ms ? random() % (high_ms - low_ms + 1) : 0);
    if (ms) ::usleep(ms * 1000);
}

}  // namespace load
