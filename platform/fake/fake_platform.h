// SPDX-License-Identifier: MIT
// The test backend of the platform layer. Each test sets up the memory, display, cursor,
// clock, keys and files it needs in fake::state(); every platform call but the reads of
// conventional memory is recorded in order in state().calls as "name(arguments)".
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/memory_image.h"
#include "platform/program.h"

namespace fake {

struct State {
    platform::MemoryImage memory;

    platform::DisplayConfig display{80, 25, platform::kModeColourText, platform::kAdapterVga};
    uint16_t cursor_shape = 0x0607;
    // Answers of display_set_mode_rows, one per call; with none left it grants the request.
    std::deque<int16_t> row_answers;

    // Clock readings, one per call; with none left the clock stays at `now`.
    std::deque<uint32_t> clock_readings;
    uint32_t now = 0;
    std::deque<int> keys;

    std::map<std::string, std::string> files;  // DOS name -> contents
    bool memory_fails = false;                 // memory_allocate gives nothing

    std::vector<std::string> calls;
    std::string output;                      // what reached standard output
    std::string errors;                      // what reached standard error
    std::vector<std::string> replaced_with;  // program_replace's file name and arguments
    // What program_replace returns: by default the program did not start, for it is missing.
    int program_result = platform::kProgramNotStarted;
    platform::StartFailure program_failure{platform::StartProblem::missing, "", {}, {}};
    int open_files = 0;
    int open_blocks = 0;
};

State &state();

// A fresh state with zero memory, a VGA in colour text mode and nothing recorded.
void reset();

}  // namespace fake
