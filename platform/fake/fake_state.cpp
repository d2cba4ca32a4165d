// SPDX-License-Identifier: MIT
#include "platform/fake/fake_platform.h"

#include <utility>

namespace fake {

// Holds the single State that the fakes share, created on first use.
State &state() {
    static State current;
    return current;
}

void reset() {
    // The old state is destroyed on return.
    State fresh;
    std::swap(state(), fresh);
}

}  // namespace fake
