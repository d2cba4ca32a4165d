#include <unistd.h>

#include <string>

#include "platform/dos_name.h"
#include "platform/host/dos_machine.h"
#include "platform/host/terminal.h"
#include "platform/program.h"

extern char **environ;

namespace platform {

int program_replace(const char *dos_name, const char *const argv[]) {
    // The new program inherits the terminal and standard output as they are now.
    terminal_restore();
    std::string path = dos::host_path(dos_name);
    // A DOS program gets no arguments: the only hand-over passes its name alone.
    if (is_dos_program(path)) return dos_machine_run(dos_name);
    // execve does not search; "./" makes plain that the name is the current directory's.
    if (path.find('/') == std::string::npos) path = "./" + path;
    execve(path.c_str(), const_cast<char *const *>(argv), environ);
    return kProgramNotStarted;
}

}  // namespace platform
