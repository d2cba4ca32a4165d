// SPDX-License-Identifier: MIT
// isamtool create: a new, empty record file from a definition on the command line.
#include <cstdio>
#include <string>

#include "tools/isamtool/definition.h"
#include "tools/isamtool/tool.h"

namespace isamtool {

// Builds a definition from the command line options, validates it and hands it to create_file.
// Checks of the options come before the place is located and the file created, so a bad option
// touches no file. The success line is printed only once create_file has returned kExitOk.
int run_create(const CreateOptions &options) {
    Definition def;
    // Must precede the casts: 65536 would be cut to 0, and a reclen of 0 means records of any
    // length.
    if (options.reclen > UINT16_MAX || options.maxrec > UINT16_MAX) {
        return fail(kExitUsage, "--reclen and --maxrec must be numbers from 0 to 65535");
    }
    def.reclen = static_cast<uint16_t>(options.reclen);
    def.maxrec = static_cast<uint16_t>(options.maxrec);
    if (options.keys.empty()) {
        return fail(kExitUsage,
                    "create needs at least one --key TYPE:OFFSET:LENGTH: a record file without "
                    "keys refuses every insert (isamtool create --help)");
    }
    std::string why;
    for (const std::string &text : options.keys) {
        IsamKeyDef key{};
        if (!parse_key(text, key, why)) return fail(kExitUsage, why);
        // Keys are numbered by their order on the command line, from 0.
        def.keys.push_back(key);
    }
    std::vector<std::string> problems = definition_problems(def);
    // Only the first problem is reported, even when the definition has several.
    if (!problems.empty()) return fail(kExitUsage, problems[0]);
    Place place;
    if (!locate(options.base, place, why)) return fail(kExitUsage, why);
    int created = create_file(options.base, place, def, options.replace, options.no_sync, why);
    if (created != kExitOk) return fail(created, why);
    std::printf("created %s: reclen %u, maxrec %u, %zu key%s\n", options.base.c_str(), def.reclen,
                def.maxrec, def.keys.size(), def.keys.size() == 1 ? "" : "s");
    return kExitOk;
}

}  // namespace isamtool
