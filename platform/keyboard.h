// SPDX-License-Identifier: MIT
// The keyboard.
#pragma once

namespace platform {

// Whether a key is waiting to be read.
bool key_waiting();

// Reads one character without echo, waiting for it when none is there.
int key_read();

}  // namespace platform
