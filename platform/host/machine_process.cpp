// SPDX-License-Identifier: MIT
#include "platform/host/machine_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>

extern char **environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// How long a machine may take to end after a signal was passed on to it.
constexpr auto kEndingGrace = std::chrono::seconds(5);
// How often the wait looks at the clock and the signals; the machine's end itself, and what
// it writes, wake it at once.
constexpr timespec kWaitTick = {0, 100'000'000};
constexpr int kWaitTickMilliseconds = 100;
constexpr timespec kNoWait = {0, 0};

constexpr int kPassedOn[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t held_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : kPassedOn)
        sigaddset(&set, signal_number);
    sigaddset(&set, SIGCHLD);
    return set;
}

bool is_passed_on(int signal_number) {
    for (int passed_on : kPassedOn) {
        if (signal_number == passed_on) return true;
    }
    return false;
}

// In the child after fork, when the machine cannot be started: one byte on `report` says
// so, for the pipe closes unwritten only when execve succeeds.
[[noreturn]] void give_up(int report) {
    char refused = 1;
    ssize_t written = write(report, &refused, 1);
    (void)written;  // nothing more to be done about it here
    _exit(127);
}

// In the child after fork: only async-signal-safe calls until execve.
// Its standard input is /dev/null, its output and errors go to `output`.
[[noreturn]] void become_machine(char *const argv[], const char *folder, const sigset_t &mask,
                                 pid_t parent, int report, int output) {
    setpgid(0, 0);
    // The machine ends with this program, even when this program is killed outright.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, 0) < 0 || dup2(output, 1) < 0 || dup2(output, 2) < 0) {
        give_up(report);
    }
    if (null > 2) close(null);
    if (chdir(folder) != 0) give_up(report);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    execve(argv[0], argv, environ);
    give_up(report);
}

// Whether the child wrote on `report` that it could not become the machine: the read ends
// at its execve (close-on-exec) or its end.
bool machine_refused(int report) {
    char refused;
    ssize_t count;
    do {
        count = read(report, &refused, 1);
    } while (count < 0 && errno == EINTR);
    return count == 1;
}

// Reads what the machine wrote so far into `tail`; false once it can write no more.
bool read_output(int output, OutputTail *tail) {
    char buffer[4096];
    while (true) {
        ssize_t count = read(output, buffer, sizeof buffer);
        if (count > 0) {
            tail->add({buffer, size_t(count)});
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            return count < 0 && errno == EAGAIN;
        }
    }
}

// Waits a tick for the machine's output (read into `tail`; *output becomes -1 at its end)
// and then takes one held signal, if one came; 0 when none did.
int wait_a_tick(int *output, OutputTail *tail, const sigset_t &waited) {
    if (*output < 0) return sigtimedwait(&waited, nullptr, &kWaitTick);
    pollfd ready = {*output, POLLIN, 0};
    if (poll(&ready, 1, kWaitTickMilliseconds) > 0 && !read_output(*output, tail)) {
        close(*output);
        *output = -1;
    }
    return sigtimedwait(&waited, nullptr, &kNoWait);
}

// Waits for `child`, passing the ending signals on to its group and keeping the end of
// what it writes on `output`, which is closed at the end.
void wait_passing_signals_on(pid_t child, int output, int *forwarded, OutputTail *tail) {
    const sigset_t waited = held_signals();
    std::optional<Clock::time_point> deadline;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        int signal_number = wait_a_tick(&output, tail, waited);
        if (is_passed_on(signal_number)) {
            kill(-child, signal_number);
            if (!*forwarded) *forwarded = signal_number;
            if (!deadline) deadline = Clock::now() + kEndingGrace;
        }
        if (deadline && Clock::now() > *deadline) kill(-child, SIGKILL);
    }
    // What it wrote just before its end; a process that it left behind may hold the pipe
    // open, so nothing is waited for.
    if (output >= 0) {
        read_output(output, tail);
        close(output);
    }
}

}  // namespace

EndingSignalsHeld::EndingSignalsHeld() {
    sigset_t held = held_signals();
    sigprocmask(SIG_BLOCK, &held, &previous_);
}

EndingSignalsHeld::~EndingSignalsHeld() {
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

bool run_machine(const std::vector<std::string> &argv, const std::string &folder,
                 const EndingSignalsHeld &held, int *forwarded, OutputTail *tail) {
    std::vector<char *> arguments;
    for (const std::string &argument : argv)
        arguments.push_back(const_cast<char *>(argument.c_str()));
    arguments.push_back(nullptr);
    int report[2], output[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    pid_t parent = getpid();
    pid_t child = fork();
    if (child == 0) {
        become_machine(arguments.data(), folder.c_str(), held.previous_mask(), parent, report[1],
                       output[1]);
    }
    close(report[1]);
    close(output[1]);
    if (child < 0) {
        close(report[0]);
        close(output[0]);
        return false;
    }
    // Also here, so that the group exists before a signal is passed on to it.
    setpgid(child, child);
    bool refused = machine_refused(report[0]);
    close(report[0]);
    fcntl(output[0], F_SETFL, O_NONBLOCK);
    wait_passing_signals_on(child, output[0], forwarded, tail);
    return !refused;
}

}  // namespace platform
