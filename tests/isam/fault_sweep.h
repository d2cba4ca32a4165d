// SPDX-License-Identifier: MIT
// Fault sweeps: a piece of work runs once without a fault, to count the events it makes
// through one of the library's fault counters, then once for every k up to that count
// with the k-th event failing. The work of each run begins as in a new process: its first
// call into the library sets up again how the process tells its children (see process.h),
// so that those seam calls fail in turn too.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "isam/io.h"
#include "isam/memory.h"
#include "isam/process.h"

namespace isamtest {

// One of the library's fault hooks: the events made so far, and the n-th event from now
// made to fail (0: none).
struct FaultCounter {
    long (*count)();
    void (*fail)(long n);
};

inline constexpr FaultCounter kSeamCalls{isam::io::call_count, isam::io::fail_call};
inline constexpr FaultCounter kBlockRequests{isam::alloc_count, isam::fail_alloc};

// Each run: `prepare` (not counted), `work` (counted, with the fault armed), the fault
// disarmed, then `check(k, total)`: k is 0 for the run without a fault, total the events
// that run made. Every run with a fault must reach its fault. Stops after the first run
// that fails a check. Returns total.
inline long sweep_faults(const FaultCounter &counter, const std::function<void()> &prepare,
                         const std::function<void()> &work,
                         const std::function<void(long k, long total)> &check) {
    prepare();
    isam::restart_process_token();
    long start = counter.count();
    work();
    long total = counter.count() - start;
    check(0, total);
    for (long k = 1; k <= total && !::testing::Test::HasFailure(); ++k) {
        SCOPED_TRACE(::testing::Message() << "failing event " << k << " of " << total);
        prepare();
        isam::restart_process_token();
        start = counter.count();
        counter.fail(k);
        work();
        long made = counter.count() - start;
        counter.fail(0);
        EXPECT_GE(made, k) << "the fault did not fire";
        check(k, total);
    }
    return total;
}

}  // namespace isamtest
