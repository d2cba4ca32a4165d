// SPDX-License-Identifier: MIT
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos_name.h"
#include "platform/host/dos_machine.h"
#include "platform/host/terminal.h"
#include "platform/program.h"

extern char **environ;

namespace platform {
namespace {

// Why execve refused the program file at `path` with `error`.
StartProblem exec_problem(int error, const std::string &path) {
    if (error != EACCES) return StartProblem::refused;
    // A file that may not be read is no DOS program either (it could not be looked at).
    return access(path.c_str(), R_OK) == 0 ? StartProblem::not_executable
                                           : StartProblem::unreadable;
}

// What keeps the file of `status` from being any program at all, before its contents are
// looked at (a FIFO would even keep that look waiting for a writer); none for a regular
// file with contents.
StartProblem file_problem(const struct stat &status) {
    if (S_ISDIR(status.st_mode)) return StartProblem::directory;
    if (!S_ISREG(status.st_mode)) return StartProblem::special_file;
    if (status.st_size == 0) return StartProblem::empty;
    return StartProblem::none;
}

}  // namespace

int program_replace(const char *dos_name, const char *const argv[], StartFailure *failure) {
    // The new program inherits the terminal and standard output as they are now.
    terminal_restore();
    std::string path = dos::host_path(dos_name);
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        *failure = {StartProblem::missing, {}, {}, {}};
        return kProgramNotStarted;
    }
    if (StartProblem problem = file_problem(status); problem != StartProblem::none) {
        *failure = {problem, {}, {}, {}};
        return kProgramNotStarted;
    }
    // A DOS program gets no arguments: the only hand-over passes its name alone.
    if (is_dos_program(path)) return dos_machine_run(dos_name, failure);
    // execve does not search; "./" makes plain that the name is the current directory's.
    if (path.find('/') == std::string::npos) path = "./" + path;
    execve(path.c_str(), const_cast<char *const *>(argv), environ);
    *failure = {exec_problem(errno, path), {}, {}, {}};
    return kProgramNotStarted;
}

}  // namespace platform
