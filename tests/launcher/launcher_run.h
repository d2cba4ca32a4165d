// SPDX-License-Identifier: MIT
// Runs the launcher as a whole process on the host, for the process tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace quelma_test {

std::string read_file(const std::filesystem::path &path);

struct LauncherRun {
    int exit_code;  // -1 when it did not end by itself in time, or ended by a signal
    std::string output, errors;
};

// Starts the launcher in `dir` with ignored arguments, `environment`, standard input from
// `input` and standard output and error to launcher.out and launcher.err in `output_dir`.
pid_t start_launcher(const std::filesystem::path &dir, const std::vector<std::string> &environment,
                     const char *input, const std::filesystem::path &output_dir);

// The wait status of `child` once it ends; it is killed when it is still running at
// `limit`, and then the status is -1.
int wait_for(pid_t child, std::chrono::seconds limit);

// Starts the launcher (see start_launcher) and waits for it.
LauncherRun run_launcher(const std::filesystem::path &dir,
                         const std::vector<std::string> &environment,
                         const char *input = "/dev/null",
                         std::chrono::seconds limit = std::chrono::seconds(60),
                         const std::filesystem::path &output_dir = {});

// The same, with the launcher started through a link `name` in `dir` (as an installed one
// is), its path as argument 0.
LauncherRun run_launcher_as(const std::string &name, const std::filesystem::path &dir,
                            const std::vector<std::string> &environment);

}  // namespace quelma_test
