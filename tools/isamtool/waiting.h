// SPDX-License-Identifier: MIT
// Waiting for a record file that another program holds (--wait SECONDS): the library's calls
// wait through their flags, the read-only look of info, check, dump and export by trying
// again until the wait is over.
#pragma once

#include <string>

#include "isam/check/check.h"

namespace isamtool {

// The longest wait --wait takes, in seconds: the library's longest (ISAM_WAIT_MAX ms).
constexpr double kMaxWaitSeconds = ISAM_WAIT_MAX / 1000.0;

// Sets the wait of this run (0, the default, waits for nothing).
void set_wait(double seconds);

// The flags that ask the library's calls for this run's wait.
unsigned wait_flags();

// " (--wait SECONDS waits for it)" when the run waits for nothing; else "".
std::string wait_advice();

// isam::check::open_files, tried again while the file is in use (a creation or a
// reorganization holds it alone), until the wait is over.
bool open_waiting(const std::string &base, isam::check::Files &files, std::string &why);

// Says why open_waiting failed for `base` and returns the exit code: kExitBusy while the file
// is in use, else kExitUnreadable (the reason as isam_reason finds it, else `why`).
int open_failure(const std::string &base, const isam::check::Files &files, const std::string &why);

}  // namespace isamtool
