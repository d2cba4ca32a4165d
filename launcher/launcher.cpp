// SPDX-License-Identifier: MIT
#include "launcher/launcher.h"

#include "launcher/logo_screen.h"
#include "platform/display.h"
#include "platform/program.h"
#include "platform/video_bios.h"

namespace launcher {

int run_launcher() {
    if (!memory_check()) return 0;

    uint16_t saved_cursor = platform::bios_read_cursor_shape(0);
    platform::DisplayConfig saved;
    platform::display_get_config(&saved);

    show_logo_screen(saved.adapter);

    platform::display_set_mode(saved.mode);
    platform::display_set_text_rows(saved.textrows);
    platform::bios_set_cursor_shape(saved_cursor);

    const char *const kernel_arguments[] = {"kernel.exe", nullptr};
    // A kernel of the host takes the launcher's place; a DOS kernel runs in a DOS machine
    // and its exit code becomes the launcher's.
    platform::StartFailure failure;
    int kernel_exit = platform::program_replace("kernel.exe", kernel_arguments, &failure);
    if (kernel_exit != platform::kProgramNotStarted) return kernel_exit;
    report_start_failure(failure);
    return kExitKernelNotStarted;
}

}  // namespace launcher
