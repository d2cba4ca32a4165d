// SPDX-License-Identifier: MIT
// isamtool compact: reorganizes a record file and reports the bytes regained.
#include <cstdio>
#include <string>

#include "isam/check/check.h"
#include "isam/reorganize.h"
#include "tools/isamtool/definition.h"
#include "tools/isamtool/tool.h"
#include "tools/isamtool/waiting.h"

namespace isamtool {
// Measures the data file, reorganizes it, then opens it again for the new size and the record
// count of the final message. With drop_journal the journal is set aside between the first open
// and the reorganization. A failing step returns at once with an exit code for its cause.
int run_compact(const std::string &base, bool drop_journal, bool no_sync) {
    uint64_t before = 0, after = 0;
    {
        // This scope ends before the reorganization, which needs the file to itself; a handle kept
        // from here would still be held then.
        isam::check::Files files;
        std::string why;
        if (!open_waiting(base, files, why)) return open_failure(base, files, why);
        before = files.data_size;
    }
    std::string why;
    Place place;
    if (!locate(base, place, why)) return fail(kExitUsage, why);
    if (drop_journal) {
        bool moved = false;
        if (!isam::check::set_journal_aside(base, moved, why)) {
            // A file in use is reported as busy, which a caller can retry; another failure here
            // counts as a problem.
            return fail(isam::check::in_use(base) ? kExitBusy : kExitProblems, why);
        }
        if (moved) std::printf("moved the journal of %s aside (.jnl.bad)\n", base.c_str());
    }
    isam_reorganize_at(place.at(), place.name.c_str(), wait_flags() | sync_flags(no_sync));
    if (isam_status != ISAM_OKAY) {
        // Asked first, so that a compaction already running in the folder gets a busy status and
        // its own message instead of the general failure.
        if (isam::reorganization_running(place.at())) {
            return fail(kExitBusy, "cannot compact " + base + ": another compaction is " +
                                       "running in " + place.folder_text() +
                                       " (it holds isam.tmp); try again when it is done");
        }
        return fail(failure_code(), "cannot compact " + base + ": " + failure_reason(place));
    }
    isam::check::Files files;
    if (!open_waiting(base, files, why)) return open_failure(base, files, why);
    after = files.data_size;
    // Signed, since the file may also grow: 1000 -> 1200 bytes prints -200 instead of a huge
    // unsigned number.
    long long regained = static_cast<long long>(before) - static_cast<long long>(after);
    std::printf("compacted %s: %u records, data file %llu -> %llu bytes, %lld bytes regained\n",
                base.c_str(), files.header.nrec, static_cast<unsigned long long>(before),
                static_cast<unsigned long long>(after), regained);
    return kExitOk;
}

}  // namespace isamtool
