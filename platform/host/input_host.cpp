// SPDX-License-Identifier: MIT
// The clock and the keyboard on the host. Keys come from standard input, read raw when it
// is a terminal. A key is a byte that can be read: input at its end (a closed pipe, an
// empty file, /dev/null) holds none, and a program waiting for a key there waits as long
// as it would for a user who types nothing. Nothing is read but the one byte that
// key_read gives out, so keys that the program does not take stay for the next program.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/clock.h"
#include "platform/host/display_host.h"
#include "platform/host/terminal.h"
#include "platform/keyboard.h"

namespace platform {
namespace {

// A program that waits by asking for a key over and over would keep a core busy; each
// question waits this long for a key instead.
constexpr int kKeyWaitMs = 10;

// Standard input has ended (or is closed): no key will ever come.
bool input_ended = false;

void rest() {
    poll(nullptr, 0, kKeyWaitMs);
}

// Input that cannot tell how much it holds (a device such as /dev/null): the byte is
// taken now and held for key_read.
bool take_byte_ahead() {
    unsigned char byte = 0;
    ssize_t n = read(STDIN_FILENO, &byte, 1);
    if (n == 1) {
        terminal_typed_ahead().push_back(char(byte));
        return true;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) input_ended = true;
    return false;
}

// Waits a moment for a byte on standard input; whether one can be read now.
bool byte_waiting() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, kKeyWaitMs) != 1) return false;
    if (input.revents & POLLNVAL) {
        input_ended = true;
        return false;
    }
    int count = 0;
    if (ioctl(STDIN_FILENO, FIONREAD, &count) != 0) return take_byte_ahead();
    // Readable with nothing to read: the end of the input, or a terminal hung up.
    if (count == 0) input_ended = true;
    return count > 0;
}

}  // namespace

uint32_t clock_seconds() {
    display_show_changes();
    return static_cast<uint32_t>(std::time(nullptr));
}

bool key_waiting() {
    display_show_changes();
    terminal_read_keys_raw();
    if (!terminal_typed_ahead().empty()) return true;
    if (input_ended) {
        rest();
        return false;
    }
    return byte_waiting();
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
