// SPDX-License-Identifier: MIT
#include "platform/host/dos_machine_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sstream>
#include <string_view>

#include "platform/display.h"
#include "platform/host/dos_machine_setup.h"
#include "platform/regular_file.h"

namespace platform {
namespace {

// Begins with a slash because it is appended to a base folder: a HOME of /home/u gives
// /home/u/.config/quelma/dosbox.conf.
constexpr char kSettingsBelowConfigHome[] = "/quelma/dosbox.conf";
constexpr char kAutoexec[] = "autoexec";

struct MachineName {
    int16_t adapter;
    const char *machine;  // DOSBox's [dosbox] machine
};

// DOSBox has no MDA; its Hercules card shows the MDA's text mode too.
constexpr MachineName kMachineNames[] = {
    {kAdapterEga, "ega"},
    {kAdapterVga, "vgaonly"},
    {kAdapterHercules, "hercules"},
    {kAdapterMda, "hercules"},
};

// Returns a view into `text`, so the result must not outlive the string behind it. Counting "\r"
// as blank lets files with CRLF line ends parse like those with LF.
std::string_view trimmed(std::string_view text) {
    size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) return {};
    return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

std::string lower_case(std::string_view text) {
    std::string lower(text);
    for (char &c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The reference holds only until the next section is added, since push_back may move the sections.
DosConfig::Section &section_named(DosConfig &config, const std::string &name) {
    for (DosConfig::Section &section : config.sections) {
        if (section.name == name) return section;
    }
    config.sections.push_back({name, {}});
    return config.sections.back();
}

// A known key is overwritten where it stands, so the later call wins and the order of first
// appearance stays. Both repeated keys in one file and the merge in dos_machine_config rely on
// this.
void set(DosConfig::Section &section, const std::string &key, const std::string &value) {
    for (auto &[known, known_value] : section.settings) {
        if (known == key) {
            known_value = value;
            return;
        }
    }
    section.settings.emplace_back(key, value);
}

// Reads all of `fd`; false on a read error.
bool read_all(int fd, std::string *text) {
    char buffer[4096];
    while (true) {
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count == 0) return true;
        // An interrupted read falls through both tests and is tried again.
        if (count < 0 && errno != EINTR) return false;
        if (count > 0) text->append(buffer, size_t(count));
    }
}

// The first word of an autoexec line, in lower case, without the "@" that hides its echo.
std::string command_of(const std::vector<std::string> &words) {
    if (words.empty()) return {};
    std::string_view command = words[0];
    if (command.starts_with('@')) command.remove_prefix(1);
    return lower_case(command);
}

bool names_drive_c_or_d(const std::string &word) {
    std::string drive = lower_case(word);
    return drive == "c" || drive == "d" || drive == "c:" || drive == "d:";
}

// Looks at the command and, for mounts, at each word after it, so options may stand before the
// drive. "@MOUNT C /games" breaks the hand-over, "mount e /games" does not.
bool breaks_hand_over(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    std::string command = command_of(words);
    if (command == "exit") return true;
    if (command != "mount" && command != "imgmount") return false;
    // The command is not empty here, so `words` has a first element to step over.
    return std::any_of(words.begin() + 1, words.end(), names_drive_c_or_d);
}

std::string settings_text(const DosConfig &config) {
    std::string text;
    for (const DosConfig::Section &section : config.sections) {
        text += "[" + section.name + "]\n";
        for (const auto &[key, value] : section.settings)
            text += key + "=" + value + "\n";
    }
    return text;
}

}  // namespace

DosSettingsFile dos_settings_file(const char *named, const char *config_home, const char *home) {
    if (named && *named) return {named, true};
    // A relative XDG_CONFIG_HOME is passed over and HOME decides.
    if (config_home && config_home[0] == '/') {
        return {std::string(config_home) + kSettingsBelowConfigHome, false};
    }
    if (home && *home) return {std::string(home) + "/.config" + kSettingsBelowConfigHome, false};
    return {};
}

bool read_dos_settings(const DosSettingsFile &file, DosConfig *settings) {
    *settings = {};
    if (file.path.empty()) return true;
    RegularFile opened = open_regular(file.path.c_str(), O_RDONLY | O_NOCTTY);
    // Only a default file that is absent counts as success, with empty settings. A named file that
    // cannot be opened fails for whatever reason.
    if (opened.fd < 0) return !file.named && (errno == ENOENT || errno == ENOTDIR);
    std::string text;
    bool read = read_all(opened.fd, &text);
    close(opened.fd);
    if (read) *settings = parse_dos_config(text);
    return read;
}

// Goes line by line with the current section as its state. A setting is split at its first "=", so
// "a=b=c" gives key "a" and value "b=c".
DosConfig parse_dos_config(const std::string &text) {
    DosConfig config;
    // Null before the first header and inside [autoexec]; settings met while it is null are
    // skipped.
    DosConfig::Section *section = nullptr;
    bool in_autoexec = false;
    std::istringstream in(text);
    for (std::string raw; std::getline(in, raw);) {
        std::string_view line = trimmed(raw);
        if (line.empty() || line.starts_with('#')) continue;
        if (line.starts_with('[')) {
            size_t end = line.find(']');
            // A header without "]" is ignored and the section before it stays current.
            if (end == std::string_view::npos) continue;
            std::string name = lower_case(trimmed(line.substr(1, end - 1)));
            in_autoexec = name == kAutoexec;
            // Adding a section may move the others, but the pointer is replaced in the same step,
            // so it never dangles.
            section = in_autoexec ? nullptr : &section_named(config, name);
        } else if (in_autoexec) {
            config.autoexec.emplace_back(line);
        } else if (size_t equals = line.find('='); section && equals != std::string_view::npos) {
            set(*section, lower_case(trimmed(line.substr(0, equals))),
                std::string(trimmed(line.substr(equals + 1))));
        }
    }
    return config;
}

// The order of the two loops gives the user the last word: with the VGA chosen, machine starts as
// "vgaonly", and a user's own "machine" under [dosbox] replaces it.
std::string dos_machine_config(const DosConfig &user, int16_t adapter) {
    DosConfig merged;
    for (const MachineName &name : kMachineNames) {
        if (name.adapter == adapter) set(section_named(merged, "dosbox"), "machine", name.machine);
    }
    // Sections are added per setting, so a user's section without settings leaves no header.
    for (const DosConfig::Section &section : user.sections) {
        for (const auto &[key, value] : section.settings)
            set(section_named(merged, section.name), key, value);
    }
    // The machine starts in the private folder, so the two drives are named relative to it
    // and no path needs quoting. EXIT ends the machine should the batch not be there.
    std::string autoexec = "[autoexec]\n@ECHO OFF\nMOUNT C " + std::string(kDriveCLink) +
                           "\nMOUNT D " + kDriveDFolder + "\n";
    // The same test decides in lay_out whether the batch file is written, so the call and the file
    // must keep agreeing. CALL is needed for control to come back to the next line.
    if (!dos_user_batch(user).empty()) autoexec += "CALL D:\\" + std::string(kUserBatchName) + "\n";
    autoexec += "D:\\" + std::string(kStartBatchName) + "\nEXIT\n";
    return settings_text(merged) + autoexec;
}

// Parsing has trimmed any "\r" from the lines, so each ends in exactly one CRLF here.
std::string dos_user_batch(const DosConfig &user) {
    std::string batch;
    for (const std::string &line : user.autoexec) {
        if (!breaks_hand_over(line)) batch += line + "\r\n";
    }
    return batch;
}

}  // namespace platform
