#include <poll.h>
#include <unistd.h>

#include <ctime>

#include "platform/clock.h"
#include "platform/host/terminal.h"
#include "platform/keyboard.h"

namespace platform {

uint32_t clock_seconds() {
    return static_cast<uint32_t>(std::time(nullptr));
}

bool key_waiting() {
    terminal_read_keys_raw();
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, 0) == 1;
}

int key_read() {
    terminal_read_keys_raw();
    unsigned char key = 0;
    return read(STDIN_FILENO, &key, 1) == 1 ? key : 0;
}

}  // namespace platform
