// SPDX-License-Identifier: MIT
// State shared by the offscreen backend's parts.
#pragma once

#include "platform/emulated/emulated_adapter.h"

namespace platform {

EmulatedAdapter &offscreen_adapter();

}  // namespace platform
