// The logo and title screen shown between the memory check and the hand-over.
#pragma once

#include <cstdint>

// Shows the logo for `adapter` (a display adapter code) with the title lines and waits a
// few seconds or until a key is pressed. Never ends the program; leaves the display in
// whatever mode it set, for the launcher to restore.
void show_logo_screen(int16_t adapter);
