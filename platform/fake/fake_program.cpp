// SPDX-License-Identifier: MIT
#include <string>

#include "platform/fake/record.h"
#include "platform/program.h"

namespace platform {

int program_replace(const char *dos_name, const char *const argv[], StartFailure *failure) {
    auto &replaced = fake::state().replaced_with;
    replaced = {dos_name};
    std::string call = std::string("program_replace(\"") + dos_name + "\"";
    for (const char *const *arg = argv; *arg; ++arg) {
        replaced.push_back(*arg);
        call += std::string(", \"") + *arg + "\"";
    }
    fake::state().calls.push_back(call + ")");
    // A program of the host would not return; one in a DOS machine returns its exit code.
    if (fake::state().program_result == kProgramNotStarted) {
        *failure = fake::state().program_failure;
    }
    return fake::state().program_result;
}

}  // namespace platform
