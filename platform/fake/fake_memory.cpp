// SPDX-License-Identifier: MIT
#include "platform/fake/record.h"
#include "platform/memory.h"

namespace platform {

FarPointer dos_list_of_lists() {
    fake::record("dos_list_of_lists");
    return fake::state().memory.list_of_lists;
}

// Memory reads are not recorded: a chain walk would bury the calls that matter.
uint8_t peek_byte(FarPointer at) {
    return image_read_byte(fake::state().memory, at);
}

uint16_t peek_word(FarPointer at) {
    return image_read_word(fake::state().memory, at);
}

}  // namespace platform
