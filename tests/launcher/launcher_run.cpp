// SPDX-License-Identifier: MIT
#include "tests/launcher/launcher_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace quelma_test {

// A file that is missing or cannot be opened gives "", the same as an empty one. Binary mode keeps
// each byte as written, so tests can compare encodings exactly.
std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

// The child changes to `dir` first, so a relative `program`, `input` or `output_dir` is looked up
// from there. Setup failures end it with 120, 121 or 122, which reach the test as the exit code.
pid_t start_program(const char *program, const fs::path &dir,
                    const std::vector<std::string> &environment, const char *input,
                    const fs::path &output_dir) {
    fs::path output = output_dir / "launcher.out", errors = output_dir / "launcher.err";
    pid_t child = fork();
    if (child == 0) {
        // _exit leaves the parent's buffered output and exit handlers, copied by fork, alone.
        if (chdir(dir.c_str()) != 0) _exit(120);
        int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open(input, O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            dup2(in, 0) < 0) {
            _exit(121);
        }
        // These pointers borrow from `environment`, which outlives them up to execve. Nothing is
        // inherited from the test's own environment.
        std::vector<char *> env;
        for (const std::string &entry : environment)
            env.push_back(const_cast<char *>(entry.c_str()));
        env.push_back(nullptr);
        // The extra arguments let a test see that the kernel gets none of them.
        const char *argv[] = {program, "ignored", "-x", nullptr};
        execve(program, const_cast<char *const *>(argv), env.data());
        _exit(122);
    }
    return child;
}

}  // namespace

pid_t start_launcher(const fs::path &dir, const std::vector<std::string> &environment,
                     const char *input, const fs::path &output_dir) {
    return start_program(LAUNCHER_PATH, dir, environment, input, output_dir);
}

int wait_for(pid_t child, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // With WNOHANG, 0 means still running. The result is a raw wait status, not an exit code: on
    // Linux, exit code 42 comes back as 42 * 256 = 10752.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // Reaps the killed child, so no zombie stays behind.
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

LauncherRun run_launcher(const fs::path &dir, const std::vector<std::string> &environment,
                         const char *input, std::chrono::seconds limit,
                         const fs::path &output_dir) {
    const fs::path &outputs = output_dir.empty() ? dir : output_dir;
    // The output files are read only after this wait, when the launcher has finished writing.
    int status = wait_for(start_launcher(dir, environment, input, outputs), limit);
    int exit_code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return {exit_code, read_file(outputs / "launcher.out"), read_file(outputs / "launcher.err")};
}

LauncherRun run_launcher_as(const std::string &name, const fs::path &dir,
                            const std::vector<std::string> &environment) {
    const std::string program = (dir / name).string();
    // Throws when `name` already exists in `dir`, so each name works once per folder.
    fs::create_symlink(LAUNCHER_PATH, program);
    int status = wait_for(start_program(program.c_str(), dir, environment, "/dev/null", dir),
                          std::chrono::seconds(60));
    int exit_code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return {exit_code, read_file(dir / "launcher.out"), read_file(dir / "launcher.err")};
}

}  // namespace quelma_test
