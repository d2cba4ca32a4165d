// SPDX-License-Identifier: MIT
// The offscreen backend of the platform layer, for tools that draw what a program would
// show: the display is an emulated adapter in memory that nobody watches, the clock runs
// one second further at each reading (so a timed wait ends at once), no key is ever
// waiting, and files are the host's, with DOS names that the tool may point elsewhere.
#pragma once

#include <cstdint>

#include "platform/emulated/emulated_adapter.h"

namespace platform {

// Starts over with a fresh adapter of kind `adapter` in its text mode.
void offscreen_start(int16_t adapter);

// The emulated adapter as drawing left it.
const EmulatedAdapter &offscreen_display();

// Opening `dos_name` opens the host file `host_path` instead.
void offscreen_redirect(const char *dos_name, const char *host_path);

}  // namespace platform
