// SPDX-License-Identifier: MIT
// What the user may choose about the host backend, through the environment:
//   QUELMA_ADAPTER=ega|vga|hgc|mda  the display adapter to emulate (default: VGA on a colour
//                                   terminal, MDA otherwise)
//   QUELMA_DOS_FREE=BYTES           the free conventional memory to simulate (default: from
//                                   the memory the machine has available)
// An empty variable counts as unset.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A setting that cannot be used: a German message (UTF-8) that names the variable and what
// it accepts, with "%s" where its value belongs, and the value as the host gave it.
struct SettingProblem {
    const char *text = nullptr;  // nullptr: no problem
    std::string value;
};

// The first problem of the two variables; none when both are unset or sound.
SettingProblem host_settings_problem();

// The adapter code that QUELMA_ADAPTER names; 0 when it is unset or names none.
int16_t chosen_adapter();

// The byte count that QUELMA_DOS_FREE gives; false when it is unset or not a number.
bool chosen_free_memory(uint32_t *bytes);

}  // namespace platform
