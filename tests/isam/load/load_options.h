// SPDX-License-Identifier: MIT
// The load test's settings, from its command line.
#pragma once

#include <cstdint>
#include <string>

namespace load {

struct LoadOptions {
    int seconds = 20;
    int writers = 4, readers = 4;
    bool tight = false;   // back-to-back reorganizations and no kills
    uint16_t reclen = 0;  // 0: records of variable length
    int records = 40;     // most live records of one writer
    uint32_t seed = 0;    // 0: from the clock
    bool keep = false;    // keep the folder even when the run passes
    // Odd-numbered writers and readers reach the file through hard links of its pair. A
    // reorganization would give the names two files, so nothing is killed and nothing
    // reorganizes while the roles run.
    bool links = false;
};

constexpr const char *kFileName = "load";
constexpr const char *kLinkName = "link";  // hard links of kFileName's pair, with --links

// The name through which the role in `slot` reaches the file.
inline const char *file_name_for(const LoadOptions &o, int slot) {
    return o.links && slot % 2 ? kLinkName : kFileName;
}
constexpr uint16_t kMaxrec = 8000;  // maxrec x (klen + 4) fits one memory block

// Parses the command line; prints the usage and returns false when it is wrong.
bool parse_options(int argc, char **argv, LoadOptions *options);

}  // namespace load
