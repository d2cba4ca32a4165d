// SPDX-License-Identifier: MIT
// What the DOS machine is given: the program that runs it, the environment that DOS holds
// and the batch that starts the DOS program and keeps its exit code (its configuration:
// dos_machine_config.h). Plain text and look-ups, apart from the starting and waiting
// (dos_machine.cpp).
#pragma once

#include <string>
#include <vector>

namespace platform {

// Names inside the private folder: the configuration, the folder that is drive D: with the
// batches and the exit code file, and the link to the user's folder that is drive C:.
inline constexpr char kMachineConfigName[] = "dosbox.conf";
inline constexpr char kDriveDFolder[] = "d";
inline constexpr char kDriveCLink[] = "c";
inline constexpr char kStartBatchName[] = "START.BAT";
inline constexpr char kUserBatchName[] = "USER.BAT";  // the user's [autoexec] lines
inline constexpr char kExitCodeName[] = "EXITCODE.TXT";

// The most characters of one NAME=value entry: DOS's command line holds 127, "SET " included.
inline constexpr size_t kMostEntryLength = 123;
// The most bytes of entries (each with its closing zero) given to DOS: its environment holds
// about 1 KB, and the machine sets a few variables of its own (PATH, COMSPEC, BLASTER).
inline constexpr size_t kEnvironmentRoom = 900;

// The DOS machine's command as the user gave it: `setting` (QUELMA_DOS_MACHINE) when it is
// set and not empty, else "dosbox".
std::string dos_machine_name(const char *setting);

// The program file of the DOS machine, dos_machine_name(setting): a name with a "/" is a
// path (a relative one counts from the current folder), any other is looked up in the
// folders of `search_path` (PATH; when it is unset, the system's default that execvp uses
// too). Empty when that is no executable file.
std::string find_dos_machine(const char *setting, const char *search_path);

// What DOS gets of the host's environment.
struct DosEnvironment {
    std::vector<std::string> entries;   // NAME=value, in the order in which they are set
    std::vector<std::string> left_out;  // names that DOS could carry but had no room for
    // Names that QUELMA_DOS_ENV chose and the environment holds, but that DOS cannot carry
    // or that mean something else to it (see below).
    std::vector<std::string> not_carried;
};

// The entries of `environment` (NAME=value, null-terminated) that DOS gets, names in upper
// case. `chosen` is QUELMA_DOS_ENV: unset or empty, every entry goes but the Linux session's
// own; otherwise only the entries whose names it lists, separated by "," or ":" and in any
// case, go, in the list's order. Of a name that the environment holds in several cases the
// first entry counts; a chosen one that cannot go is named in `not_carried`. Without a choice the
// entries without a Linux path (a value beginning with "/") come first, then those with one, the
// shorter before the longer within each, so that as many go as can; the environment's order where
// that leaves a choice. Never go:
//  - variables that mean something else to DOS: PATH, COMSPEC, PROMPT, TEMP, TMP, BLASTER;
//  - unless chosen, the Linux session's own, which DOS programs cannot use: HOME, PWD,
//    OLDPWD, TMPDIR, SHELL, SHLVL, USER, LOGNAME, MAIL, TERM, COLORTERM, DISPLAY,
//    WAYLAND_DISPLAY, XAUTHORITY, LANG, LANGUAGE, _, and the names beginning with LC_,
//    XDG_, DBUS_, SSH_, SDL_ or QUELMA_;
//  - what a DOS SET cannot carry: a name of other characters than letters, digits and "_",
//    a value that is empty, ends in a space, or holds a character other than printable
//    ASCII or one of % < > | (the batch would take them as its own).
// Of the rest, in that order, an entry longer than kMostEntryLength, and every entry that
// no longer fits in kEnvironmentRoom, is left out, and its name is in `left_out`.
DosEnvironment dos_environment(const char *const *environment, const char *chosen = nullptr);

// The batch (DOS text) that sets `environment`, starts `program` (a DOS path such as
// C:\KERNEL.EXE) from C:\ with an empty command tail, writes its exit code to D: and ends the
// machine. When `program` is not there, no exit code is written.
std::string dos_start_batch(const std::vector<std::string> &environment,
                            const std::string &program);

// The exit code that the batch wrote; kProgramNotStarted when `text` is not one.
int parse_exit_code(const std::string &text);

}  // namespace platform
