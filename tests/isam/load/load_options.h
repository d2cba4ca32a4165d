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
};

constexpr const char *kFileName = "load";
constexpr uint16_t kMaxrec = 8000;  // maxrec x (klen + 4) fits one memory block

// Parses the command line; prints the usage and returns false when it is wrong.
bool parse_options(int argc, char **argv, LoadOptions *options);

}  // namespace load
