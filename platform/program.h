// SPDX-License-Identifier: MIT
// Hand-over to another program file.
#pragma once

#include <string>
#include <vector>

namespace platform {

// What program_replace returns when the program could not be started.
inline constexpr int kProgramNotStarted = -1;

// Why a program was not started.
enum class StartProblem {
    none,
    missing,           // no program file of that name
    directory,         // a folder of that name
    special_file,      // a file of that name that is no regular one (a FIFO, a device)
    empty,             // an empty file: no program of any kind
    unreadable,        // the file is there but may not be read
    not_executable,    // the file may not be executed
    refused,           // the system refuses to start it: no program that it can run
    machine_missing,   // a DOS program, and no DOS machine is found
    machine_settings,  // the user's settings for the DOS machine cannot be read
    machine_folder,    // the DOS machine's private folder cannot be made
    machine_refused,   // the DOS machine cannot be started
    machine_ended,     // the DOS machine ended before the program had ended
};

struct StartFailure {
    StartProblem problem = StartProblem::none;
    // The host's name of what the problem concerns: the DOS machine's command or the
    // settings file; empty for the problems of the program file itself.
    std::string subject;
    // When the DOS machine could not be started or ended too early: the last lines that it
    // wrote on its standard error and on its standard output, oldest first, its own
    // account of why.
    std::vector<std::string> machine_errors;
    std::vector<std::string> machine_output;
};

// Hands over to the program file with the DOS name `dos_name`, with the null-terminated
// argument list `argv` and this program's environment. A program of the host takes this
// program's place, and the call does not return. A DOS program runs in a DOS machine that
// this program waits for, and the call returns the program's exit code (0 to 255). Returns
// kProgramNotStarted when the program cannot be started or did not run, with the reason in
// *failure.
int program_replace(const char *dos_name, const char *const argv[], StartFailure *failure);

}  // namespace platform
