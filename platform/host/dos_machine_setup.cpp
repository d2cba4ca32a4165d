// SPDX-License-Identifier: MIT
#include "platform/host/dos_machine_setup.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/program.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Their Linux value would mislead DOS and the programs that read them: never given to DOS.
constexpr std::string_view kDosOwnNames[] = {"PATH", "COMSPEC", "PROMPT", "TEMP", "TMP", "BLASTER"};
// The Linux session's own: no DOS program can use them, and DOS has little room. Left out
// unless QUELMA_DOS_ENV names them.
constexpr std::string_view kSessionNames[] = {
    "HOME",    "PWD",      "OLDPWD", "TMPDIR",    "SHELL",   "SHLVL",           "USER",
    "LOGNAME", "MAIL",     "TERM",   "COLORTERM", "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY",
    "LANG",    "LANGUAGE", "_"};
constexpr std::string_view kSessionPrefixes[] = {"LC_", "XDG_", "DBUS_", "SSH_", "SDL_", "QUELMA_"};

bool is_executable_file(const fs::path &path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

// The folders that execvp searches when PATH is unset.
std::string default_search_path() {
    char folders[256] = "";
    confstr(_CS_PATH, folders, sizeof folders);
    return folders;
}

std::string search(const std::string &name, const char *search_path) {
    const std::string all_folders = search_path ? search_path : default_search_path();
    std::string_view folders = all_folders;
    while (true) {
        size_t end = std::min(folders.find(':'), folders.size());
        // An empty entry of PATH stands for the current folder.
        fs::path folder = end == 0 ? fs::path(".") : fs::path(folders.substr(0, end));
        std::error_code error;
        fs::path candidate = fs::absolute(folder / name, error);
        if (!error && is_executable_file(candidate)) return candidate.string();
        if (end == folders.size()) return {};
        folders.remove_prefix(end + 1);
    }
}

bool is_name_character(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool is_value_character(char c) {
    return c >= ' ' && c <= '~' && c != '%' && c != '<' && c != '>' && c != '|';
}

bool is_one_of(const std::string &name, std::span<const std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_session_name(const std::string &name) {
    if (is_one_of(name, kSessionNames)) return true;
    return std::any_of(std::begin(kSessionPrefixes), std::end(kSessionPrefixes),
                       [&](std::string_view prefix) { return name.starts_with(prefix); });
}

std::string_view trimmed(std::string_view text) {
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

std::string upper_case(std::string_view text) {
    std::string upper(text);
    for (char &c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// The entry with its name in upper case; empty when DOS cannot carry it or the name is
// DOS's own.
std::string dos_entry(std::string_view entry) {
    size_t equals = entry.find('=');
    if (equals == 0 || equals == std::string_view::npos) return {};
    std::string_view name = entry.substr(0, equals), value = entry.substr(equals + 1);
    if (!std::all_of(name.begin(), name.end(), is_name_character)) return {};
    // "SET NAME=" would remove the variable, and the batch drops trailing spaces.
    if (value.empty() || value.back() == ' ') return {};
    if (!std::all_of(value.begin(), value.end(), is_value_character)) return {};
    std::string upper = upper_case(name);
    if (is_one_of(upper, kDosOwnNames)) return {};
    return upper + "=" + std::string(value);
}

std::string name_of(const std::string &entry) {
    return entry.substr(0, entry.find('='));
}

// The names that `chosen` lists, in upper case, in its order, each once.
std::vector<std::string> chosen_names(std::string_view chosen) {
    std::vector<std::string> names;
    while (!chosen.empty()) {
        size_t end = std::min(chosen.find_first_of(",:"), chosen.size());
        std::string name = upper_case(trimmed(chosen.substr(0, end)));
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
        chosen.remove_prefix(std::min(end + 1, chosen.size()));
    }
    return names;
}

// A value that names a Linux file, which no DOS program can open.
bool holds_host_path(const std::string &entry) {
    return entry[entry.find('=') + 1] == '/';
}

// The entries that DOS gets, before the room is counted: by default every one that DOS
// can carry but the session's own, the first of each name. Those without a Linux path go
// first, then those with one; the shorter before the longer, so that as many as can go
// do; the environment's order where that leaves a choice.
std::vector<std::string> default_entries(const char *const *environment) {
    std::vector<std::string> entries;
    std::set<std::string> names;
    for (const char *const *variable = environment; *variable; ++variable) {
        std::string entry = dos_entry(*variable);
        if (entry.empty() || is_session_name(name_of(entry))) continue;
        if (names.insert(name_of(entry)).second) entries.push_back(entry);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const std::string &a, const std::string &b) {
                         return std::pair(holds_host_path(a), a.size()) <
                                std::pair(holds_host_path(b), b.size());
                     });
    return entries;
}

// The first entry of `environment` whose name is `name` in any case; nullptr when none is.
const char *entry_named(const char *const *environment, const std::string &name) {
    for (const char *const *variable = environment; *variable; ++variable) {
        std::string_view entry = *variable;
        size_t equals = entry.find('=');
        if (equals != std::string_view::npos && upper_case(entry.substr(0, equals)) == name) {
            return *variable;
        }
    }
    return nullptr;
}

// With a choice: for each chosen name, in the choice's order, the first entry of that name.
// The names of the chosen entries that DOS cannot carry go into *not_carried.
std::vector<std::string> chosen_entries(const char *const *environment, std::string_view chosen,
                                        std::vector<std::string> *not_carried) {
    std::vector<std::string> entries;
    for (const std::string &name : chosen_names(chosen)) {
        const char *variable = entry_named(environment, name);
        if (!variable) continue;  // unset: nothing to give
        std::string entry = dos_entry(variable);
        if (entry.empty()) {
            not_carried->push_back(name);
        } else {
            entries.push_back(entry);
        }
    }
    return entries;
}

std::string dos_line(const std::string &text) {
    return text + "\r\n";
}

}  // namespace

std::string dos_machine_name(const char *setting) {
    return setting && *setting ? setting : "dosbox";
}

std::string find_dos_machine(const char *setting, const char *search_path) {
    std::string name = dos_machine_name(setting);
    if (name.find('/') == std::string::npos) return search(name, search_path);
    std::error_code error;
    fs::path path = fs::absolute(name, error);
    return !error && is_executable_file(path) ? path.string() : std::string();
}

DosEnvironment dos_environment(const char *const *environment, const char *chosen) {
    DosEnvironment dos;
    std::vector<std::string> candidates =
        chosen && *chosen ? chosen_entries(environment, chosen, &dos.not_carried)
                          : default_entries(environment);
    size_t room = kEnvironmentRoom;
    for (const std::string &entry : candidates) {
        if (entry.size() > kMostEntryLength || entry.size() + 1 > room) {
            dos.left_out.push_back(name_of(entry));
            continue;
        }
        dos.entries.push_back(entry);
        room -= entry.size() + 1;
    }
    return dos;
}

std::string dos_start_batch(const std::vector<std::string> &environment,
                            const std::string &program) {
    std::string batch = dos_line("@ECHO OFF");
    for (const std::string &entry : environment)
        batch += dos_line("SET " + entry);
    batch += dos_line("C:") + dos_line("CD \\");
    batch += dos_line("IF NOT EXIST " + program + " EXIT");
    batch += dos_line("CLS") + dos_line(program);
    // IF ERRORLEVEL n holds for every code from n up, so the first that holds, going down
    // from 255, is the code.
    for (int code = 255; code > 0; --code) {
        std::string n = std::to_string(code);
        batch += dos_line("IF ERRORLEVEL " + n + " GOTO CODE" + n);
    }
    for (int code = 0; code <= 255; ++code) {
        std::string n = std::to_string(code);
        batch += dos_line(":CODE" + n) + dos_line("ECHO " + n + ">D:\\" + kExitCodeName) +
                 dos_line("EXIT");
    }
    return batch;
}

int parse_exit_code(const std::string &text) {
    size_t digits = text.find("\r\n");
    if (digits == 0 || digits > 3 || text.size() != digits + 2) return kProgramNotStarted;
    int code = 0;
    for (size_t i = 0; i < digits; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return kProgramNotStarted;
        code = code * 10 + (text[i] - '0');
    }
    return code <= 255 ? code : kProgramNotStarted;
}

}  // namespace platform
