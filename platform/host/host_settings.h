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

// Empty when both variables are unset or sound; otherwise a message that names the
// variable, its value and what it accepts.
std::string host_settings_problem();

// The adapter code that QUELMA_ADAPTER names; 0 when it is unset or names none.
int16_t chosen_adapter();

// The byte count that QUELMA_DOS_FREE gives; false when it is unset or not a number.
bool chosen_free_memory(uint32_t *bytes);

}  // namespace platform
