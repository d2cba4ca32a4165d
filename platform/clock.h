// SPDX-License-Identifier: MIT
// The clock.
#pragma once

#include <cstdint>

namespace platform {

// The current date and time as whole seconds; keeps rising across midnight.
uint32_t clock_seconds();

}  // namespace platform
