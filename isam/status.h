// SPDX-License-Identifier: MIT
// The status word of isam.h, which only the public entry points set.
//
// Errors inside the library: a function returns true or false, or, where more than
// success or failure must travel, a status code of isam.h (ISAM_OKAY on success). Only the
// functions of isam.h write isam_status, once, through set_status; nothing inside sets it
// or reads it back to learn whether a call failed. A file's sticky error flag (see io.h)
// may carry a failed write to the function that reports it.
#pragma once

#include <cstdint>

#include "isam/export.h"
#include "isam/isam.h"
#include "isam/process.h"

namespace isam {

// A status that reports a failure because another handle, in this program or another,
// holds the file: the public status is the code alone, and isam_busy() tells the reason.
constexpr uint16_t kInUseMark = 0x8000;
constexpr uint16_t in_use(uint16_t status) {
    return status | kInUseMark;
}

// Sets isam_status to the status's code, and whether it reports a file in use, and returns
// the code: for the public entry points alone.
uint16_t set_status(uint16_t status);

// Runs the work of a call of isam.h, which returns its status: no exception (a failed
// allocation of a path, say) ever leaves through the C interface; one is reported as 11.
// Every call of isam.h enters through guarded: a child process lets go there of what it
// inherited (see process.h).
template <class Work>
uint16_t guarded(Work &&work) noexcept {
    this_process();
    try {
        return work();
    } catch (...) {
        return ISAM_UNSPECIFIED;
    }
}

}  // namespace isam
