// SPDX-License-Identifier: MIT
#include "tests/folidex/folidex_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char **environ;

namespace folidex_test {
namespace fs = std::filesystem;

namespace {

std::vector<std::string> environment_with_tz(const std::string &tz) {
    std::vector<std::string> env{"TZ=" + tz};
    for (char **e = environ; *e; ++e) {
        if (std::strncmp(*e, "TZ=", 3) != 0) env.emplace_back(*e);
    }
    return env;
}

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
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        out.append(chunk, static_cast<size_t>(n));
    return out;
}

// Runs Folidex with `out_fd` as its standard output (or, at -1, the pipe read back) and
// the pipe read back as standard error where `capture_error` is set.
Outcome spawn_folidex(const std::vector<std::string> &args, const std::string &tz, int out_fd,
                      bool capture_error) {
    std::vector<std::string> argv_strings{FOLIDEX_BIN};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<std::string> env_strings = environment_with_tz(tz);
    std::vector<char *> argv = pointers(argv_strings), envp = pointers(env_strings);

    int fds[2];
    if (pipe(fds) != 0) return {"pipe failed", -1, ""};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_fd < 0 ? fds[1] : out_fd, STDOUT_FILENO);
    if (capture_error) posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid;
    int spawned = posix_spawn(&pid, FOLIDEX_BIN, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string captured = read_all(fds[0]);
    close(fds[0]);
    Outcome run{out_fd < 0 ? captured : "", -1, capture_error ? captured : ""};
    int wstatus = 0;
    if (spawned == 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) {
        run.status = WEXITSTATUS(wstatus);
    }
    return run;
}

}  // namespace

Outcome run_folidex(const std::vector<std::string> &args, const std::string &tz) {
    return spawn_folidex(args, tz, -1, false);
}

Outcome run_folidex_writing_to(const char *device, const std::vector<std::string> &args) {
    int fd = open(device, O_WRONLY);
    if (fd < 0) return {"", -1, std::string("cannot open ") + device};
    Outcome run = spawn_folidex(args, "UTC", fd, true);
    close(fd);
    return run;
}

}  // namespace folidex_test
