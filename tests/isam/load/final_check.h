// SPDX-License-Identifier: MIT
// The end of a load run: with every process stopped, the file is reorganized once, opened
// and read whole, and what it holds is compared with the writers' logs.
#pragma once

#include <cstdint>

#include "tests/isam/load/load_options.h"

namespace load {

struct Findings {
    uint16_t reorganize_status = 0, open_status = 0;
    uint64_t records = 0;
    uint64_t acknowledged[3] = {0, 0, 0};  // inserts, deletes, updates
    uint64_t in_flight = 0;                // changes a kill left undecided
    uint64_t lost[3] = {0, 0, 0};          // acknowledged and not in the file, by kind
    uint64_t unexpected = 0;  // a record no log accounts for, or twice, or in a wrong version
    uint64_t torn = 0;
    uint64_t index_mismatch = 0;  // key 1 lists other records than key 0
    bool logs_readable = true;

    uint64_t lost_total() const { return lost[0] + lost[1] + lost[2]; }
    bool passed() const;
};

Findings final_check(const LoadOptions &options);

}  // namespace load
