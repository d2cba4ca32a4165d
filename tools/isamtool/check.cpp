// SPDX-License-Identifier: MIT
// isamtool check: every invariant of a record file; exit 0 when whole, 1 with problems.
#include <cstdio>
#include <string>

#include "isam/check/check.h"
#include "tools/isamtool/definition.h"
#include "tools/isamtool/tool.h"
#include "tools/isamtool/waiting.h"

namespace isamtool {
namespace {

// Opens a record file, runs the checker over it and prints the report as JSON or as text. A failed
// open or read returns before a report is printed. Both forms take their verdict from
// problem_count, not from the length of the problem list. This cap applies to the text form; the
// JSON carries the list as the report holds it.
constexpr size_t kPrintCap = 100;

// {"ok", "problem_count", "problems" (the first kProblemCap), "live_records", "free_frames",
// "free_bytes", "index_checked"}.
int print_json(const isam::check::Report &report) {
    Json out{{"ok", report.problem_count == 0},      {"problem_count", report.problem_count},
             {"problems", report.problems},          {"live_records", report.live_frames},
             {"free_frames", report.free_frames},    {"free_bytes", report.free_bytes},
             {"index_checked", report.checked_index}};
    std::printf("%s\n", out.dump().c_str());
    return report.problem_count == 0 ? kExitOk : kExitProblems;
}

}  // namespace

int run_check(const std::string &base, bool json) {
    // A writer beside the check may checkpoint while it reads: problems that the checkpoint
    // could have made are looked for again, a few times, in the file as it stands then.
    constexpr int kTries = 3;
    isam::check::Report report;
    for (int attempt = 1;; ++attempt) {
        isam::check::Files files;
        std::string why;
        if (!open_waiting(base, files, why)) return open_failure(base, files, why);
        report = isam::check::check(files);
        bool moved = report.problem_count > 0 && isam::check::checkpointed_since(files);
        if (!moved || attempt == kTries) break;
    }
    if (report.io_error) return fail(kExitUnreadable, "a read failed while checking " + base);
    if (json) return print_json(report);
    if (report.problem_count == 0) {
        std::printf("ok\n");
        return kExitOk;
    }
    size_t shown = std::min(report.problems.size(), kPrintCap);
    for (size_t i = 0; i < shown; ++i)
        std::printf("%s\n", report.problems[i].c_str());
    if (report.problem_count > shown) {
        std::printf("... and %llu more\n",
                    static_cast<unsigned long long>(report.problem_count - shown));
    }
    std::printf("%llu problem%s found\n", static_cast<unsigned long long>(report.problem_count),
                report.problem_count == 1 ? "" : "s");
    return kExitProblems;
}

}  // namespace isamtool
