// SPDX-License-Identifier: MIT
// The host display's link to the clock and the keyboard.
#pragma once

namespace platform {

// Shows the emulated screen in the terminal when it has changed since it was last shown,
// or the terminal's size has. Called whenever the program reads the clock or the
// keyboard, that is whenever it has finished drawing for a while.
void display_show_changes();

}  // namespace platform
