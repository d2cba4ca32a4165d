// SPDX-License-Identifier: MIT
// Load and fault test of the record file library in separate processes: writers change
// their own records, readers scan and check every record, a reorganizer compacts the file,
// and (unless --tight) random writers and readers are killed with SIGKILL and started
// again. At the end every change the library acknowledged must be in the file and no
// record torn. Readers read beside the writers (each sees the last checkpoint, and catches
// up at its next read call); a file is dirty (12) only after a writer died with its log or
// in a checkpoint. Prints its figures; exits 0 when nothing was lost or torn, 1 otherwise,
// 2 for a wrong command line.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "tests/isam/load/final_check.h"
#include "tests/isam/load/load_record.h"
#include "tests/isam/load/supervisor.h"

namespace load {
namespace {

void print_statuses(const char *what, const StatusCounts &counts) {
    if (counts.total() == 0) return;
    std::printf("  %-28s", what);
    for (int s = 0; s < StatusCounts::kSlots; ++s) {
        uint64_t n = counts.by_status[s].load();
        if (n) std::printf(" status %d: %llu;", s, static_cast<unsigned long long>(n));
    }
    std::printf("\n");
}

void print_refusals(const SharedCounters &c) {
    std::printf("refused or failed, by status:\n");
    print_statuses("opens", c.open_refused);
    print_statuses("changes", c.change_refused);
    print_statuses("writers' look-ups", c.find_failed);
    print_statuses("readers' reads", c.read_failed);
    print_statuses("flushes", c.flush_failed);
    print_statuses("closes", c.close_failed);
    print_statuses("reorganizations", c.reorganize_refused);
    print_statuses("writers' repairs", c.repair_refused);
}

void print_figures(const LoadOptions &o, const RunFigures &run, const SharedCounters &c,
                   const Findings &f) {
    auto n = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    std::printf("mode %s, %d s, seed %u, %s records: %d writers, %d readers, %s\n",
                o.links   ? "links"
                : o.tight ? "tight"
                          : "kills",
                o.seconds, o.seed, o.reclen ? "fixed" : "variable", o.writers, o.readers,
                o.links ? "half of them through hard links" : "1 reorganizer");
    std::printf("processes started %d, kills %d (%llu aimed at a change), failed processes %d\n",
                run.processes, run.kills, n(c.aimed_kills.load()), run.failed);
    std::printf(
        "changes acknowledged %llu (inserts %llu, deletes %llu, updates %llu), "
        "in flight at a kill %llu\n",
        n(f.acknowledged[0] + f.acknowledged[1] + f.acknowledged[2]), n(f.acknowledged[0]),
        n(f.acknowledged[1]), n(f.acknowledged[2]), n(f.in_flight));
    print_refusals(c);
    std::printf("reorganizations %llu, by writers finding the file dirty %llu\n",
                n(c.reorganizations.load()), n(c.repairs.load()));
    std::printf(
        "scans %llu, records read %llu, torn while reading %llu, out of order %llu, "
        "count mismatches %llu, writers finding a change gone %llu\n",
        n(c.scans.load()), n(c.records_read.load()), n(c.torn.load()), n(c.disorder.load()),
        n(c.count_mismatch.load()), n(c.found_missing.load()));
    std::printf("final: reorganization status %u, open status %u, %llu records\n",
                f.reorganize_status, f.open_status, n(f.records));
    std::printf(
        "lost %llu (inserts %llu, deletes %llu, updates %llu), torn %llu, "
        "unexpected %llu, index mismatches %llu\n",
        n(f.lost_total()), n(f.lost[0]), n(f.lost[1]), n(f.lost[2]), n(f.torn), n(f.unexpected),
        n(f.index_mismatch));
}

// The run's own folder below the temporary folder; the current folder from now on, since
// the library's names are relative.
std::string enter_new_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quelma_load_XXXXXX").string();
    if (!::mkdtemp(pattern.data()) || ::chdir(pattern.c_str()) != 0) {
        std::perror("load: cannot make the test's folder");
        std::exit(1);
    }
    return pattern;
}

bool reading_failed(const SharedCounters &c) {
    return c.torn.load() || c.disorder.load() || c.count_mismatch.load();
}

int run(const LoadOptions &o) {
    std::string folder = enter_new_folder();
    IsamDef def = record_def(kFileName, o.reclen, kMaxrec);
    isam_create(&def);
    if (isam_status != ISAM_OKAY) {
        std::fprintf(stderr, "load: cannot create the file: %s\n", isam_message(isam_status));
        return 1;
    }
    if (o.links && (::link("load.dat", "link.dat") != 0 || ::link("load.idx", "link.idx") != 0)) {
        std::perror("load: cannot link the pair");
        return 1;
    }
    SharedCounters *counters = map_shared_counters();
    RunFigures figures = supervise(o, counters);
    Findings findings = final_check(o);
    print_figures(o, figures, *counters, findings);
    bool passed = findings.passed() && figures.failed == 0 && !reading_failed(*counters);
    std::printf("%s\n", passed ? "passed" : "FAILED");
    if (passed && !o.keep) {
        std::filesystem::current_path("/");
        std::filesystem::remove_all(folder);
    } else {
        std::printf("the file and the writers' logs are in %s\n", folder.c_str());
    }
    return passed ? 0 : 1;
}

}  // namespace
}  // namespace load

int main(int argc, char **argv) {
    load::LoadOptions options;
    if (!load::parse_options(argc, argv, &options)) return 2;
    if (options.seed == 0) options.seed = static_cast<uint32_t>(std::time(nullptr));
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return load::run(options);
}
