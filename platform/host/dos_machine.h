// SPDX-License-Identifier: MIT
// DOS programs on the host: a program file that is no Linux program (ELF file or "#!"
// script) runs in a DOS machine, DOSBox or the command that QUELMA_DOS_MACHINE names.
#pragma once

#include <string>

#include "platform/program.h"

namespace platform {

// Whether the file at `host_path` is a DOS program: a file with contents that begins
// neither with the ELF mark nor with "#!". A missing, empty or unreadable file is not.
bool is_dos_program(const std::string &host_path);

// Runs the DOS program `dos_name` of the current folder in a DOS machine whose drive C: is
// the current folder, as C:\NAME with an empty command tail and the environment that
// dos_environment() keeps (with QUELMA_DOS_ENV's choice; one message on standard error
// names the variables it had no room for), and waits for the machine to end.
// The machine's configuration (with the user's settings, dos_machine_config.h) and batches
// live in a private folder that is removed when the machine ends. Returns the program's
// exit code, or kProgramNotStarted with the reason in *failure when no machine could be
// found or started, the user's settings could not be read, or the program did not run (with
// the machine's last lines in *failure, its own account of why). When
// SIGINT, SIGTERM or SIGHUP was passed on to the machine, this program ends by that signal
// once the private folder is gone.
int dos_machine_run(const char *dos_name, StartFailure *failure);

}  // namespace platform
