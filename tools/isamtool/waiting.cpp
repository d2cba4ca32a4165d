// SPDX-License-Identifier: MIT
#include "tools/isamtool/waiting.h"

#include "tools/isamtool/tool.h"

#include <fcntl.h>

#include <chrono>
#include <thread>

namespace isamtool {
namespace {

// Holds the run's wait in milliseconds for every function below; it stays 0 until set_wait runs.
unsigned wait_ms = 0;

}  // namespace

void set_wait(double seconds) {
    // Adding 0.5 before the cast rounds to the nearest millisecond: 0.0126 s gives 13.1, stored as
    // 13.
    wait_ms = static_cast<unsigned>(seconds * 1000.0 + 0.5);
    if (wait_ms > ISAM_WAIT_MAX) wait_ms = ISAM_WAIT_MAX;
}

unsigned wait_flags() {
    return ISAM_WAIT_MS(wait_ms);
}

std::string wait_advice() {
    return wait_ms ? "" : " (--wait SECONDS waits for it)";
}

bool open_waiting(const std::string &base, isam::check::Files &files, std::string &why) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        // Cleared before each try, so a value left from the last one cannot count for this one.
        files.in_use = false;
        if (isam::check::open_files(base, files, why)) return true;
        // Only a file in use is worth another try. The clock is read after the attempt, so a wait
        // of 0 still makes one.
        if (!files.in_use || Clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (files.in_use) why += wait_advice();
    return false;
}

int open_failure(const std::string &base, const isam::check::Files &files, const std::string &why) {
    if (files.in_use) return fail(kExitBusy, why);
    // The first call, without a buffer, gives the length; the second fills the text, its size + 1
    // counting the terminating null.
    std::string text(isam_reason(nullptr, AT_FDCWD, base.c_str(), ISAM_CANNOT_OPEN, nullptr, 0),
                     ' ');
    isam_reason(nullptr, AT_FDCWD, base.c_str(), ISAM_CANNOT_OPEN, text.data(), text.size() + 1);
    return fail(kExitUnreadable, text == isam_message(ISAM_CANNOT_OPEN) ? why : text);
}

}  // namespace isamtool
