// isamtool compact: reorganizes a record file and reports the bytes regained.
#include <cstdio>
#include <string>

#include "isam/check.h"
#include "tools/isamtool/definition.h"
#include "tools/isamtool/tool.h"

namespace isamtool {

int run_compact(const std::string &base, bool drop_journal) {
    uint64_t before = 0, after = 0;
    {
        isam::check::Files files;
        std::string why;
        if (!isam::check::open_files(base, files, why)) return fail(kExitUnreadable, why);
        before = files.data_size;
    }
    std::string why;
    std::string name = enter_folder_for_library_name(base, why);
    if (name.empty()) return fail(kExitUsage, why);
    if (drop_journal) {
        bool moved = false;
        if (!isam::check::set_journal_aside(name, moved, why)) return fail(kExitProblems, why);
        if (moved) std::printf("moved the journal of %s aside (.jnl.bad)\n", base.c_str());
    }
    isam_reorganize(name.c_str());
    if (isam_status != ISAM_OKAY) {
        if (isam::check::in_use(name)) {
            return fail(kExitProblems, "cannot compact " + base + ": in use by another program");
        }
        return fail(kExitProblems, "cannot compact " + base + ": " + isam_message(isam_status) +
                                       "; see isamtool check");
    }
    isam::check::Files files;
    if (!isam::check::open_files(name, files, why)) return fail(kExitUnreadable, why);
    after = files.data_size;
    long long regained = static_cast<long long>(before) - static_cast<long long>(after);
    std::printf("compacted %s: %u records, data file %llu -> %llu bytes, %lld bytes regained\n",
                base.c_str(), files.header.nrec, static_cast<unsigned long long>(before),
                static_cast<unsigned long long>(after), regained);
    return kExitOk;
}

}  // namespace isamtool
