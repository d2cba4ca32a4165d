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
constexpr int kWaitTickMilliseconds = int(kWaitTick.tv_nsec / 1'000'000);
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

// The pipes between this program and the machine's process: the report of a failed start,
// and its standard output and error.
struct Pipes {
    enum { report, output, errors, count };
    int ends[count][2];
};

// The three pipes, closed on exec; false, with none left open, when they cannot be made.
bool make_pipes(Pipes *pipes) {
    for (int made = 0; made < Pipes::count; ++made) {
        if (pipe2(pipes->ends[made], O_CLOEXEC) != 0) {
            while (made-- > 0) {
                close(pipes->ends[made][0]);
                close(pipes->ends[made][1]);
            }
            return false;
        }
    }
    return true;
}

// In the child after fork: only async-signal-safe calls until execve.
// Its standard input is /dev/null, its output and errors go to their pipes.
[[noreturn]] void become_machine(char *const argv[], const char *folder, const sigset_t &mask,
                                 pid_t parent, const Pipes &pipes) {
    int report = pipes.ends[Pipes::report][1];
    setpgid(0, 0);
    // The machine ends with this program, even when this program is killed outright.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, 0) < 0 || dup2(pipes.ends[Pipes::output][1], 1) < 0 ||
        dup2(pipes.ends[Pipes::errors][1], 2) < 0) {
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

// One of the machine's output streams, as this program reads it.
struct Stream {
    int fd;  // -1 once the machine can write no more to it
    OutputTail *tail;
};

// Reads what the machine wrote so far into the stream's tail, and closes the stream once
// the machine can write no more to it.
void read_stream(Stream *stream) {
    char buffer[4096];
    while (true) {
        ssize_t count = read(stream->fd, buffer, sizeof buffer);
        if (count > 0) {
            stream->tail->add({buffer, size_t(count)});
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            if (count < 0 && errno == EAGAIN) return;
            close(stream->fd);
            stream->fd = -1;
            return;
        }
    }
}

// Waits a tick for the machine's output and errors (read into their tails) and then takes
// one held signal, if one came; 0 when none did.
int wait_a_tick(Stream (&streams)[2], const sigset_t &waited) {
    if (streams[0].fd < 0 && streams[1].fd < 0) return sigtimedwait(&waited, nullptr, &kWaitTick);
    // poll passes over a stream already closed (fd -1).
    pollfd ready[2] = {{streams[0].fd, POLLIN, 0}, {streams[1].fd, POLLIN, 0}};
    if (poll(ready, 2, kWaitTickMilliseconds) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (ready[i].revents) read_stream(&streams[i]);
        }
    }
    return sigtimedwait(&waited, nullptr, &kNoWait);
}

// Waits for `child`, passing the ending signals on to its group and keeping the end of
// what it writes on its streams, which are closed at the end.
void wait_passing_signals_on(pid_t child, Stream (&streams)[2], int *forwarded) {
    const sigset_t waited = held_signals();
    std::optional<Clock::time_point> deadline;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        int signal_number = wait_a_tick(streams, waited);
        if (is_passed_on(signal_number)) {
            kill(-child, signal_number);
            if (!*forwarded) *forwarded = signal_number;
            if (!deadline) deadline = Clock::now() + kEndingGrace;
        }
        if (deadline && Clock::now() > *deadline) kill(-child, SIGKILL);
    }
    // What it wrote just before its end; a process that it left behind may hold a pipe
    // open, so nothing is waited for.
    for (Stream &stream : streams) {
        if (stream.fd < 0) continue;
        read_stream(&stream);
        if (stream.fd >= 0) close(stream.fd);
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
                 const EndingSignalsHeld &held, int *forwarded, MachineOutput *written) {
    std::vector<char *> arguments;
    for (const std::string &argument : argv)
        arguments.push_back(const_cast<char *>(argument.c_str()));
    arguments.push_back(nullptr);
    Pipes pipes;
    if (!make_pipes(&pipes)) return false;
    pid_t parent = getpid();
    pid_t child = fork();
    if (child == 0)
        become_machine(arguments.data(), folder.c_str(), held.previous_mask(), parent, pipes);
    for (auto &ends : pipes.ends)
        close(ends[1]);
    Stream streams[2] = {{pipes.ends[Pipes::output][0], &written->output},
                         {pipes.ends[Pipes::errors][0], &written->errors}};
    int report = pipes.ends[Pipes::report][0];
    if (child < 0) {
        close(report);
        for (Stream &stream : streams)
            close(stream.fd);
        return false;
    }
    // Also here, so that the group exists before a signal is passed on to it.
    setpgid(child, child);
    bool refused = machine_refused(report);
    close(report);
    for (Stream &stream : streams)
        fcntl(stream.fd, F_SETFL, O_NONBLOCK);
    wait_passing_signals_on(child, streams, forwarded);
    return !refused;
}

}  // namespace platform
