// Recording of calls into the fake platform.
#pragma once

#include <string>

#include "platform/fake/fake_platform.h"

namespace fake {

template <typename... Args>
void record(const char *name, Args... args) {
    std::string call = std::string(name) + "(";
    const char *separator = "";
    ((call += separator, call += std::to_string(args), separator = ", "), ...);
    state().calls.push_back(call + ")");
}

}  // namespace fake
