// Hand-over to another program file.
#pragma once

namespace platform {

// What program_replace returns when the program could not be started.
inline constexpr int kProgramNotStarted = -1;

// Hands over to the program file with the DOS name `dos_name`, with the null-terminated
// argument list `argv` and this program's environment. A program of the host takes this
// program's place, and the call does not return. A DOS program runs in a DOS machine that
// this program waits for, and the call returns the program's exit code (0 to 255). Returns
// kProgramNotStarted when the program cannot be started or did not run.
int program_replace(const char *dos_name, const char *const argv[]);

}  // namespace platform
