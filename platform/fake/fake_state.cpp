#include "platform/fake/fake_platform.h"

namespace fake {

State &state() {
    static State current;
    return current;
}

void reset() {
    state() = State{};
}

}  // namespace fake
