// SPDX-License-Identifier: MIT
#include "platform/offscreen/offscreen.h"

#include <map>
#include <string>

#include "platform/clock.h"
#include "platform/dos_name.h"
#include "platform/file.h"
#include "platform/host/host_path_file.h"
#include "platform/keyboard.h"
#include "platform/offscreen/offscreen_state.h"

namespace platform {
namespace {

// Keeps the offscreen backend's adapter, clock and file redirects in one static object, made at
// the first call that needs it. The display functions reach the same adapter through
// offscreen_adapter.
struct Offscreen {
    EmulatedAdapter adapter = make_adapter(kAdapterVga);
    uint32_t seconds = 0;
    std::map<std::string, std::string> redirects;  // DOS name -> host path
};

Offscreen &offscreen() {
    static Offscreen state;
    return state;
}

}  // namespace

EmulatedAdapter &offscreen_adapter() {
    return offscreen().adapter;
}

void offscreen_start(int16_t adapter) {
    // Only the adapter is replaced: the clock runs on and the redirects stay.
    offscreen().adapter = make_adapter(adapter);
}

const EmulatedAdapter &offscreen_display() {
    return offscreen().adapter;
}

void offscreen_redirect(const char *dos_name, const char *host_path) {
    offscreen().redirects[dos_name] = host_path;
}

File *file_open_read(const char *dos_name) {
    auto &redirects = offscreen().redirects;
    auto found = redirects.find(dos_name);
    // The lookup needs the very spelling given to offscreen_redirect; a redirected path is used as
    // it stands, any other name goes through dos::host_path.
    return file_open_host_path(found != redirects.end() ? found->second : dos::host_path(dos_name));
}

uint32_t clock_seconds() {
    return offscreen().seconds++;
}

bool key_waiting() {
    return false;
}

int key_read() {
    return 0;
}

}  // namespace platform
