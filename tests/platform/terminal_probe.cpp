// SPDX-License-Identifier: MIT
// Drives the host display in a real terminal for the terminal test (under tmux):
//   terminal_probe restore    hides the cursor, enters a graphics mode, reads keys raw,
//                             restores mode, rows and cursor as the launcher does, then
//                             reads a line as an ordinary program would
//   terminal_probe interrupt  enters a graphics mode, reads keys raw and waits (up to
//                             30 s) to be interrupted
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/video_bios.h"

using namespace platform;

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    uint16_t saved_cursor = bios_read_cursor_shape(0);
    DisplayConfig saved;
    display_get_config(&saved);
    if (saved.adapter != kAdapterVga) {
        std::printf("probe: no colour terminal (adapter %d)\n", saved.adapter);
        return 3;
    }
    bios_set_cursor_shape(0x2000);  // hidden
    display_set_mode_rows(kModeVgaGraphics, 30);
    key_waiting();
    if (std::strcmp(argv[1], "interrupt") == 0) {
        console_print("probe in graphics\n");
        std::fflush(stdout);
        for (int i = 0; i < 600 && !key_waiting(); ++i)
            usleep(50000);
        return 4;
    }
    display_set_mode(saved.mode);
    display_set_text_rows(saved.textrows);
    bios_set_cursor_shape(saved_cursor);
    console_print("probe restored\n");
    std::fflush(stdout);
    char line[256];
    return std::fgets(line, sizeof line, stdin) ? 0 : 5;
}
