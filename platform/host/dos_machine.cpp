#include "platform/host/dos_machine.h"

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

#include "platform/host/dos_machine_setup.h"
#include "platform/host/machine_process.h"
#include "platform/host/private_folder.h"
#include "platform/program.h"

extern char **environ;

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr char kMachineVariable[] = "QUELMA_DOS_MACHINE";

bool write_file(const fs::path &path, const std::string &contents) {
    std::ofstream out(path, std::ios::binary);
    out << contents;
    out.close();
    return !out.fail();
}

std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

std::string dos_program_path(const char *dos_name) {
    std::string path = std::string("C:\\") + dos_name;
    for (char &c : path)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return path;
}

// Puts the configuration, drive D: with the batch, and drive C:'s link to `user_folder`
// into the private folder.
bool lay_out(const fs::path &folder, const fs::path &user_folder, const char *dos_name) {
    std::error_code error;
    fs::create_directory(folder / kDriveDFolder, error);
    if (error) return false;
    fs::create_directory_symlink(user_folder, folder / kDriveCLink, error);
    if (error) return false;
    return write_file(folder / kMachineConfigName, dos_machine_config()) &&
           write_file(folder / kDriveDFolder / kStartBatchName,
                      dos_start_batch(dos_environment(environ), dos_program_path(dos_name)));
}

// Runs the machine with its private folder and reads the exit code that its batch left.
int run_in_private_folder(const std::string &machine, const fs::path &user_folder,
                          const char *dos_name, const EndingSignalsHeld &held, int *forwarded) {
    PrivateFolder folder;
    if (folder.path().empty() || !lay_out(folder.path(), user_folder, dos_name)) {
        return kProgramNotStarted;
    }
    fs::path config = fs::path(folder.path()) / kMachineConfigName;
    if (!run_machine({machine, "-conf", config.string()}, folder.path(), held, forwarded)) {
        return kProgramNotStarted;
    }
    return parse_exit_code(read_file(fs::path(folder.path()) / kDriveDFolder / kExitCodeName));
}

}  // namespace

bool is_dos_program(const std::string &host_path) {
    std::ifstream in(host_path, std::ios::binary);
    char start[4] = {};
    in.read(start, sizeof start);
    std::string_view mark(start, size_t(in.gcount()));
    if (mark.empty()) return false;
    return mark !=
               "\x7f"
               "ELF" &&
           !mark.starts_with("#!");
}

int dos_machine_run(const char *dos_name) {
    std::string machine = find_dos_machine(std::getenv(kMachineVariable), std::getenv("PATH"));
    std::error_code error;
    fs::path user_folder = fs::current_path(error);
    if (machine.empty() || error) return kProgramNotStarted;
    int forwarded = 0;
    int exit_code;
    {
        EndingSignalsHeld held;
        exit_code = run_in_private_folder(machine, user_folder, dos_name, held, &forwarded);
    }
    // The private folder is gone: now the signal may end this program, as it asked.
    if (forwarded) std::raise(forwarded);
    return exit_code;
}

}  // namespace platform
