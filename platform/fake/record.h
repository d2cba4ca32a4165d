// SPDX-License-Identifier: MIT
// Recording of calls into the fake platform.
#pragma once

#include <string>

#include "platform/fake/fake_platform.h"

namespace fake {

template <typename... Args>
void record(const char *name, Args... args) {
    std::string call = std::string(name) + "(";
    ((call += std::to_string(args) + ", "), ...);
    if (sizeof...(args) > 0) call.resize(call.size() - 2);
    state().calls.push_back(call + ")");
}

}  // namespace fake
