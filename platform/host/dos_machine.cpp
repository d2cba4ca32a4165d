// SPDX-License-Identifier: MIT
#include "platform/host/dos_machine.h"

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/host/dos_machine_config.h"
#include "platform/host/dos_machine_setup.h"
#include "platform/host/host_settings.h"
#include "platform/host/machine_process.h"
#include "platform/host/private_folder.h"
#include "platform/program.h"

extern char **environ;

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr char kMachineVariable[] = "QUELMA_DOS_MACHINE";
constexpr char kEnvironmentChoiceVariable[] = "QUELMA_DOS_ENV";
constexpr char kSettingsVariable[] = "QUELMA_DOS_CONFIG";

// What the machine is given.
struct MachineStart {
    std::string machine;   // its program file
    fs::path user_folder;  // drive C:
    const char *dos_name;  // the DOS program to run
    DosConfig settings;    // the user's
};

int not_started(StartFailure *failure, StartProblem problem, std::string subject = {},
                const MachineOutput &written = {}) {
    *failure = {problem, std::move(subject), written.errors.lines(), written.output.lines()};
    return kProgramNotStarted;
}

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

std::string joined(const std::vector<std::string> &names) {
    std::string list;
    for (const std::string &name : names)
        list += (list.empty() ? "" : ", ") + name;
    return list;
}

// Tells, before the machine starts, which variables DOS had no room for, and how to choose.
// The message names the limits.
static_assert(kEnvironmentRoom == 900 && kMostEntryLength == 123);
void report_left_out(const std::vector<std::string> &names) {
    if (names.empty()) return;
    console_error(
        "DOS bekommt nicht: %s (kein Platz in seiner Umgebung von 900 Bytes, höchstens 123 "
        "Zeichen je Variable). QUELMA_DOS_ENV=NAME,NAME... wählt die Variablen für DOS und "
        "ihre Reihenfolge.",
        joined(names).c_str());
}

// Tells which of the chosen variables DOS cannot take, and why that may be.
void report_not_carried(const std::vector<std::string> &names) {
    if (names.empty()) return;
    console_error(
        "QUELMA_DOS_ENV nennt %s, doch DOS kann sie nicht übernehmen: PATH, COMSPEC, PROMPT, "
        "TEMP, TMP und BLASTER bedeuten unter DOS etwas anderes, und ein Wert muss aus "
        "druckbarem ASCII ohne % < > | bestehen und darf nicht leer sein oder auf ein "
        "Leerzeichen enden.",
        joined(names).c_str());
}

// Puts the configuration, drive D: with the batches, and drive C:'s link to the user's
// folder into the private folder.
bool lay_out(const fs::path &folder, const MachineStart &start,
             const std::vector<std::string> &environment) {
    std::error_code error;
    fs::create_directory(folder / kDriveDFolder, error);
    if (error) return false;
    fs::create_directory_symlink(start.user_folder, folder / kDriveCLink, error);
    if (error) return false;
    std::string user_batch = dos_user_batch(start.settings);
    return write_file(folder / kMachineConfigName,
                      dos_machine_config(start.settings, chosen_adapter())) &&
           (user_batch.empty() ||
            write_file(folder / kDriveDFolder / kUserBatchName, user_batch)) &&
           write_file(folder / kDriveDFolder / kStartBatchName,
                      dos_start_batch(environment, dos_program_path(start.dos_name)));
}

// Runs the machine with its private folder and reads the exit code that its batch left.
int run_in_private_folder(const MachineStart &start, const EndingSignalsHeld &held, int *forwarded,
                          StartFailure *failure) {
    PrivateFolder folder;
    DosEnvironment environment = dos_environment(environ, std::getenv(kEnvironmentChoiceVariable));
    if (folder.path().empty() || !lay_out(folder.path(), start, environment.entries)) {
        return not_started(failure, StartProblem::machine_folder);
    }
    report_not_carried(environment.not_carried);
    report_left_out(environment.left_out);
    fs::path config = fs::path(folder.path()) / kMachineConfigName;
    MachineOutput written;
    if (!run_machine({start.machine, "-conf", config.string()}, folder.path(), held, forwarded,
                     &written)) {
        return not_started(failure, StartProblem::machine_refused, start.machine, written);
    }
    int code = parse_exit_code(read_file(fs::path(folder.path()) / kDriveDFolder / kExitCodeName));
    // No exit code: the machine ended before the program had ended, or never started it.
    if (code == kProgramNotStarted) {
        return not_started(failure, StartProblem::machine_ended, start.machine, written);
    }
    return code;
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

int dos_machine_run(const char *dos_name, StartFailure *failure) {
    const char *machine_setting = std::getenv(kMachineVariable);
    MachineStart start{find_dos_machine(machine_setting, std::getenv("PATH")), {}, dos_name, {}};
    if (start.machine.empty()) {
        return not_started(failure, StartProblem::machine_missing,
                           dos_machine_name(machine_setting));
    }
    DosSettingsFile settings = dos_settings_file(
        std::getenv(kSettingsVariable), std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    if (!read_dos_settings(settings, &start.settings)) {
        return not_started(failure, StartProblem::machine_settings, settings.path);
    }
    std::error_code error;
    start.user_folder = fs::current_path(error);
    if (error) return not_started(failure, StartProblem::machine_folder);
    int forwarded = 0;
    int exit_code;
    {
        EndingSignalsHeld held;
        exit_code = run_in_private_folder(start, held, &forwarded, failure);
    }
    // The private folder is gone: now the signal may end this program, as it asked.
    if (forwarded) std::raise(forwarded);
    return exit_code;
}

}  // namespace platform
