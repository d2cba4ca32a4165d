// SPDX-License-Identifier: MIT
#include "platform/fake/record.h"
#include "platform/video_bios.h"

namespace platform {

// Records cursor shape calls and keeps the shape in fake::state(), so a read returns what was last
// set, whatever the page.
uint16_t bios_read_cursor_shape(uint8_t page) {
    fake::record("bios_read_cursor_shape", int{page});
    return fake::state().cursor_shape;
}

void bios_set_cursor_shape(uint16_t shape) {
    fake::record("bios_set_cursor_shape", int{shape});
    fake::state().cursor_shape = shape;
}

}  // namespace platform
