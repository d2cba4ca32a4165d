// SPDX-License-Identifier: MIT
#include "platform/clock.h"
#include "platform/fake/record.h"
#include "platform/keyboard.h"

namespace platform {

// Plays back scripted clock readings and keys from fake::state(). Each reading taken also becomes
// the time that later calls repeat once the queue is empty.
uint32_t clock_seconds() {
    fake::record("clock_seconds");
    auto &state = fake::state();
    if (!state.clock_readings.empty()) {
        state.now = state.clock_readings.front();
        state.clock_readings.pop_front();
    }
    return state.now;
}

bool key_waiting() {
    fake::record("key_waiting");
    return !fake::state().keys.empty();
}

int key_read() {
    fake::record("key_read");
    auto &keys = fake::state().keys;
    // Returns 0 at once instead of waiting for a key.
    if (keys.empty()) return 0;
    int key = keys.front();
    keys.pop_front();
    return key;
}

}  // namespace platform
