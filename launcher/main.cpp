// SPDX-License-Identifier: MIT
#include <exception>

#include "launcher/launcher.h"
#include "platform/console.h"
#include "platform/host/host_settings.h"

namespace {

// The exit code when a QUELMA_ setting of the host cannot be used.
constexpr int kExitBadSetting = 64;

}  // namespace

// The launcher's arguments are ignored; its name begins each of its messages.
int main(int, char **argv) {
    platform::console_set_program_name(argv[0]);
    try {
        platform::SettingProblem problem = platform::host_settings_problem();
        if (problem.text) {
            platform::console_error(problem.text, problem.value.c_str());
            return kExitBadSetting;
        }
        return launcher::run_launcher();
    } catch (const std::exception &error) {
        // The terminal is put back at the exit; the kernel is not started.
        platform::console_error("Unerwarteter Fehler (%s) - kernel.exe wird nicht gestartet.",
                                error.what());
        return launcher::kExitKernelNotStarted;
    }
}
