// SPDX-License-Identifier: MIT
// Mapping of DOS file names onto the host's file system, as pure logic.
//
// Programs of this system name their files the DOS way: "\" separates folders and letter
// case does not matter. Files copied from DOS disks often arrive in upper case
// (KOMDAT/OCSPAGES.DAT), so a component that does not exist with its exact case is
// matched against its folder's entries without regard to case.
//
// The mapping makes no system call: the folders' entries it asks of its caller (Folders),
// so that the record file library lists them through its seam and the programs' platform
// layer with the host's calls. A component that exists in its exact case is kept
// without listing its folder, where the caller can tell (Folders::exists).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dos {

// What the mapping asks of the folders. A folder's path is as the mapping builds it from
// the name it maps: relative to the caller's folder, or absolute ("/..."); it may end in
// "/", and the empty one is the caller's folder itself.
struct Folders {
    // Puts the names of folder `folder`'s entries into `names` (any order; "." and ".." may
    // be among them). A folder that is not there, is no folder or
    // may not be read has no name to match: true with none. False when the listing failed
    // otherwise: the mapping then fails.
    std::function<bool(const std::string &folder, std::vector<std::string> *names)> list;
    // Whether something lies at `path` (a folder's path joined with one entry's name),
    // links not followed; nothing when that cannot be told: the mapping then fails.
    // Optional: without it, every folder is listed.
    std::function<std::optional<bool>(const std::string &path)> exists;
};

// The host path for DOS name `dos_name`. "\" and "/" both separate folders. Each component
// that exists with its exact case is kept; otherwise the folder's entry that matches it
// without regard to case (ASCII letters only) is used, the first in byte order when several
// do; a component with no match at all is kept as given, so new files get the name as
// given. Empty components go; "." and ".." are kept as they are. Nothing when a listing
// that the mapping needed failed.
std::optional<std::string> host_path(const char *dos_name, const Folders &folders);

// The host path of a file that belongs with the file at host path `found` and differs
// from it in the last three characters of its name (the data file "OCSPAGES.DAT" and its
// index "OCSPAGES.IDX"), looked up in `found`'s own folder: the name with `ending` written
// in the case of the letters it replaces (sibling_name) when that exists, else the
// folder's entry that matches that name without regard to case (the first in byte order),
// else the name as first built. `ending` has three characters; a name shorter than three
// is returned unchanged. Nothing when the listing failed.
std::optional<std::string> sibling_path(const std::string &found, const char *ending,
                                        const Folders &folders);

// The first name that sibling_path tries: `found` with its last three characters replaced
// by `ending`, each letter in the case of the one it replaces; looked up nowhere.
std::string sibling_name(const std::string &found, const char *ending);

}  // namespace dos
