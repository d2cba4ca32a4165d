// SPDX-License-Identifier: MIT
#include "tests/isam/load/load_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "tests/isam/load/load_record.h"

namespace load {
namespace {

// Overwrites the defaults in a LoadOptions with what the command line asks for. parse_options
// matches the plain switches itself and hands other words to numeric_option, which looks them up
// in a table of names and limits and consumes the number that follows. The first word that fits
// neither ends the parse with this usage text, and settings read before it stay stored.
const char *const kUsage =
    "usage: isam_load_test [--seconds N] [--writers N] [--readers N] [--records N]\n"
    "                      [--kills | --tight | --links] [--fixed] [--seed N] [--keep]\n"
    "  --kills    SIGKILL random writers and readers and restart them (the default)\n"
    "  --tight    reorganize back to back, kill nothing\n"
    "  --links    half the roles through hard links of the pair; nothing killed or reorganized\n"
    "  --fixed    records of one fixed length (variable lengths otherwise)\n"
    "  --records  most live records of one writer\n"
    "  --keep     keep the test's folder, which a failed run always keeps\n";

bool number(const char *text, long low, long high, long *out) {
    // strtol stops at the first character it cannot use, so "12x" leaves 12 in *out but fails on
    // *end; *text refuses an empty argument.
    char *end = nullptr;
    *out = std::strtol(text, &end, 10);
    return *text && !*end && *out >= low && *out <= high;
}

// One option with a number after it; `i` moves past the number.
bool numeric_option(int argc, char **argv, int *i, LoadOptions *o) {
    struct Limit {
        const char *name;
        long low, high;
        std::function<void(long)> set;
    };
    // The limit on --writers must not exceed the 64 entries of SharedCounters::writer_phase.
    const Limit limits[] = {
        {"--seconds", 1, 86400, [o](long v) { o->seconds = static_cast<int>(v); }},
        {"--writers", 1, 64, [o](long v) { o->writers = static_cast<int>(v); }},
        {"--readers", 0, 64, [o](long v) { o->readers = static_cast<int>(v); }},
        {"--records", 1, 200, [o](long v) { o->records = static_cast<int>(v); }},
        {"--seed", 0, 0xFFFFFFFFL, [o](long v) { o->seed = static_cast<uint32_t>(v); }},
    };
    for (const Limit &limit : limits) {
        long value = 0;
        if (std::strcmp(argv[*i], limit.name) != 0) continue;
        // The index is tested first because a name in last place is followed by argv's closing
        // null pointer, which number() would dereference.
        if (*i + 1 >= argc || !number(argv[*i + 1], limit.low, limit.high, &value)) return false;
        ++*i;
        limit.set(value);
        return true;
    }
    return false;
}

}  // namespace

bool parse_options(int argc, char **argv, LoadOptions *o) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tight") == 0) {
            o->tight = true;
        } else if (std::strcmp(argv[i], "--kills") == 0) {
            // Only takes back an earlier --tight, so the later of the two wins; --links is left as
            // it is.
            o->tight = false;
        } else if (std::strcmp(argv[i], "--links") == 0) {
            o->links = true;
        } else if (std::strcmp(argv[i], "--fixed") == 0) {
            o->reclen = kFixedLength;
        } else if (std::strcmp(argv[i], "--keep") == 0) {
            o->keep = true;
        } else if (!numeric_option(argc, argv, &i, o)) {
            std::fputs(kUsage, stderr);
            return false;
        }
    }
    return true;
}

}  // namespace load
