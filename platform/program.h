// Replacement of the running program by another program file.
#pragma once

namespace platform {

// Runs the program file with the DOS name `dos_name` in place of this program, with the
// null-terminated argument list `argv` and this program's environment. Returns only when
// the program cannot be started.
void program_replace(const char *dos_name, const char *const argv[]);

}  // namespace platform
