// SPDX-License-Identifier: MIT
#include <cstdio>
#include <exception>

#include "launcher/launcher.h"
#include "platform/console.h"
#include "platform/host/host_settings.h"

namespace {

// The exit code when a QUELMA_ setting of the host cannot be used.
constexpr int kExitBadSetting = 64;

}  // namespace

// The launcher's arguments are ignored.
int main() {
    try {
        std::string problem = platform::host_settings_problem();
        if (!problem.empty()) {
            std::fprintf(stderr, "launcher: %s\n", problem.c_str());
            return kExitBadSetting;
        }
        return launcher::run_launcher();
    } catch (const std::exception &error) {
        // The terminal is put back at the exit; the kernel is not started.
        platform::console_error(
            "launcher: Unerwarteter Fehler (%s) - kernel.exe wird nicht gestartet.\n",
            error.what());
        return launcher::kExitKernelNotStarted;
    }
}
