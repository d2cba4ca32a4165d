#include <poll.h>
#include <unistd.h>

#include <ctime>

#include "platform/clock.h"
#include "platform/host/display_host.h"
#include "platform/host/terminal.h"
#include "platform/keyboard.h"

namespace platform {
namespace {

// A program that waits by asking for a key over and over would keep a core busy; each
// question waits this long for a key instead.
constexpr int KEY_WAIT_MS = 10;

}  // namespace

uint32_t clock_seconds() {
    display_show_changes();
    return static_cast<uint32_t>(std::time(nullptr));
}

bool key_waiting() {
    display_show_changes();
    terminal_read_keys_raw();
    if (!terminal_typed_ahead().empty()) return true;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, KEY_WAIT_MS) == 1;
}

int key_read() {
    display_show_changes();
    terminal_read_keys_raw();
    std::string &typed = terminal_typed_ahead();
    if (!typed.empty()) {
        auto key = static_cast<unsigned char>(typed.front());
        typed.erase(0, 1);
        return key;
    }
    unsigned char key = 0;
    return read(STDIN_FILENO, &key, 1) == 1 ? key : 0;
}

}  // namespace platform
