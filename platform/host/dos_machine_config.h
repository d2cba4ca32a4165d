// SPDX-License-Identifier: MIT
// The DOS machine's configuration: the launcher's own, merged with the user's settings for
// DOSBox, from $XDG_CONFIG_HOME/quelma/dosbox.conf or the file that QUELMA_DOS_CONFIG names.
// Plain text, apart from reading the user's file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// A DOSBox configuration: sections of settings, and the lines of its [autoexec].
struct DosConfig {
    struct Section {
        std::string name;                                           // lower case
        std::vector<std::pair<std::string, std::string>> settings;  // key (lower case), value
        bool operator==(const Section &) const = default;
    };
    std::vector<Section> sections;  // each name once, in the order of its first header
    std::vector<std::string> autoexec;
    bool operator==(const DosConfig &) const = default;
};

// Where the user's settings are.
struct DosSettingsFile {
    std::string path;    // empty: there is no file to look for
    bool named = false;  // named by QUELMA_DOS_CONFIG, so it must be there
};

// The file that `named` (QUELMA_DOS_CONFIG) names when it is set and not empty, a relative
// path counting from the current folder; else quelma/dosbox.conf below `config_home`
// (XDG_CONFIG_HOME) when that is an absolute path, else below `home` (HOME)/.config.
DosSettingsFile dos_settings_file(const char *named, const char *config_home, const char *home);

// Reads and parses the user's settings into *settings. A default file that does not exist
// gives none. False when a named file cannot be read, or a default one that is there but
// cannot be read (no regular file, no read permission).
bool read_dos_settings(const DosSettingsFile &file, DosConfig *settings);

// The configuration in `text`, read as DOSBox reads its own: lines are trimmed, empty ones
// and those that begin with "#" are skipped, "[name]" begins a section (names and keys in
// any case), "key = value" sets a key (the last setting of a key wins), lines of
// [autoexec] are kept in order, and anything else is skipped.
DosConfig parse_dos_config(const std::string &text);

// The machine's configuration text. The launcher's settings come first: [dosbox] machine
// follows `adapter` (QUELMA_ADAPTER; 0 when none was chosen sets nothing), so that the
// kernel sees the display that the logo screen showed. Each of the user's settings is
// added to its section or replaces the launcher's setting of the same key. The [autoexec]
// is the launcher's: it mounts C: and D:, calls the user's batch (dos_user_batch) when it
// has lines, and then runs the start batch.
std::string dos_machine_config(const DosConfig &user, int16_t adapter);

// The user's [autoexec] lines as a DOS batch for D:, called before the kernel starts, or ""
// when none is left. A batch of their own keeps their labels, GOTOs and ECHO state out of
// the hand-over. Left out are the lines that would break it: EXIT, which would end the
// machine, and MOUNT or IMGMOUNT with the drive C or D, which are the launcher's.
std::string dos_user_batch(const DosConfig &user);

}  // namespace platform
