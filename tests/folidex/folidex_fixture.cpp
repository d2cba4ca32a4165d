// SPDX-License-Identifier: MIT
#include "tests/folidex/folidex_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

// Starts the Folidex binary as a child process and gathers its output, exit status or ending
// signal into an Outcome. The three public functions differ only in the streams they hand to
// spawn_folidex, which builds the argument and environment lists, spawns the child, drains one
// pipe and then waits. The child takes its surroundings from environ, apart from the time zone.
extern char **environ;

namespace folidex_test {
namespace fs = std::filesystem;

namespace {

std::vector<std::string> environment_with_tz(const std::string &tz) {
    std::vector<std::string> env{"TZ=" + tz};
    for (char **e = environ; *e; ++e) {
        // Inherited TZ entries are dropped so that the one at the front is the only one; the "="
        // in the comparison keeps names such as TZDIR.
        if (std::strncmp(*e, "TZ=", 3) != 0) env.emplace_back(*e);
    }
    return env;
}

// The result borrows the strings' own buffers, so `strings` must outlive it unchanged. The closing
// null marks the end of the list for posix_spawn.
std::vector<char *> pointers(std::vector<std::string> &strings) {
    std::vector<char *> out;
    for (auto &s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

std::string read_all(int fd) {
    std::string out;
    char chunk[4096];
    ssize_t n;
    // Ends once every write end of the pipe is closed; a read error also ends it, with what came
    // so far.
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        out.append(chunk, static_cast<size_t>(n));
    return out;
}

// Where a run's output goes.
struct Streams {
    int out_fd = -1;              // standard output; -1: the pipe, read back
    bool capture_error = false;   // standard error into the pipe, read back
    bool ignore_sigpipe = false;  // started with SIGPIPE ignored, as by some parents
};

// SIGPIPE as the child starts with it: ignored, or at its default, whatever the test
// program's own is.
struct SigpipeFor {
    posix_spawnattr_t attributes;
    void (*previous)(int) = SIG_DFL;
    bool ignore;
    explicit SigpipeFor(bool ignore_it) : ignore(ignore_it) {
        posix_spawnattr_init(&attributes);
        if (ignore) {
            // Spawn attributes can only reset a signal to its default, so ignoring it has to be
            // done in this process and undone by the destructor.
            previous = std::signal(SIGPIPE, SIG_IGN);  // an ignored signal is inherited
            return;
        }
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    ~SigpipeFor() {
        if (ignore) std::signal(SIGPIPE, previous);
        posix_spawnattr_destroy(&attributes);
    }
};

Outcome spawn_folidex(const std::vector<std::string> &args, const std::string &tz,
                      const Streams &streams) {
    const int out_fd = streams.out_fd;
    const bool capture_error = streams.capture_error;
    std::vector<std::string> argv_strings{FOLIDEX_BIN};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<std::string> env_strings = environment_with_tz(tz);
    std::vector<char *> argv = pointers(argv_strings), envp = pointers(env_strings);

    int fds[2];
    if (pipe(fds) != 0) return {"pipe failed", -1, ""};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates come first, since the closes below take away the descriptors they are made
    // from.
    posix_spawn_file_actions_adddup2(&actions, out_fd < 0 ? fds[1] : out_fd, STDOUT_FILENO);
    if (capture_error) posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid;
    int spawned;
    {
        // The inner block ends right after the spawn, which gives the test program its own SIGPIPE
        // handling back before it reads.
        SigpipeFor sigpipe(streams.ignore_sigpipe);
        spawned =
            posix_spawn(&pid, FOLIDEX_BIN, &actions, &sigpipe.attributes, argv.data(), envp.data());
    }
    posix_spawn_file_actions_destroy(&actions);
    // While this copy of the write end stays open, read_all would never see the end of the output.
    close(fds[1]);
    // Read before waiting: a child that fills the pipe blocks until someone reads, and would never
    // exit.
    std::string captured = read_all(fds[0]);
    close(fds[0]);
    Outcome run{out_fd < 0 ? captured : "", -1, capture_error ? captured : ""};
    int wstatus = 0;
    // A failed spawn leaves `pid` unset, so it is not waited for and the status stays -1.
    if (spawned == 0 && waitpid(pid, &wstatus, 0) == pid) {
        if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
        if (WIFSIGNALED(wstatus)) run.signal = WTERMSIG(wstatus);
    }
    return run;
}

}  // namespace

Outcome run_folidex(const std::vector<std::string> &args, const std::string &tz) {
    return spawn_folidex(args, tz, {});
}

Outcome run_folidex_writing_to(const char *device, const std::vector<std::string> &args) {
    int fd = open(device, O_WRONLY);
    if (fd < 0) return {"", -1, std::string("cannot open ") + device};
    Outcome run = spawn_folidex(args, "UTC", {.out_fd = fd, .capture_error = true});
    close(fd);
    return run;
}

Outcome run_folidex_into_closed_pipe(const std::vector<std::string> &args, bool ignore_sigpipe) {
    int fds[2];
    if (pipe(fds) != 0) return {"", -1, "pipe failed"};
    close(fds[0]);  // nobody reads: the first write fails
    Outcome run = spawn_folidex(
        args, "UTC", {.out_fd = fds[1], .capture_error = true, .ignore_sigpipe = ignore_sigpipe});
    close(fds[1]);
    return run;
}

}  // namespace folidex_test
