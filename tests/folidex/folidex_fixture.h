// SPDX-License-Identifier: MIT
// Each test runs in a fresh folder of its own and starts the Folidex binary there.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir_test.h"

namespace folidex_test {

struct Outcome {
    std::string out;  // the whole standard output
    int status;       // exit status, or -1 when the program did not exit normally
    std::string err;  // the standard error, where it was captured
    int signal = 0;   // the signal that ended it, if one did
};

// Starts Folidex in the current folder with `args` and the time zone `tz`.
Outcome run_folidex(const std::vector<std::string> &args, const std::string &tz = "UTC");

// Starts Folidex with its standard output on `device` (such as /dev/full) and captures its
// standard error.
Outcome run_folidex_writing_to(const char *device, const std::vector<std::string> &args);

// Starts Folidex with its standard output on a pipe that nobody reads any more, SIGPIPE at
// its default or ignored, and captures its standard error.
Outcome run_folidex_into_closed_pipe(const std::vector<std::string> &args, bool ignore_sigpipe);

using FolidexTest = quelma_test::TempDirTest;

// Banner and version line: the start of every run's output.
inline const std::string kBanner =
    "QUELMA Folidex Utility 1992-2025 by the QUELMA team\n(Software Version v2.0 )\n";
inline const std::string kColumns = "\nHostID   Page/Frame   Page/Includeversion    Last-Access\n";

// Everything a listing prints before its first record line.
inline std::string head(const std::string &count, const std::string &max) {
    return kBanner + "\npagecount: " + count + "\npagemax  : " + max + "\n" + kColumns;
}

inline std::string open_error(const std::string &reason) {
    return kBanner + "\nERROR: error opening PageFile!\nreason: " + reason + "\n";
}

}  // namespace folidex_test
