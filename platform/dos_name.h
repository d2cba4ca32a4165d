// SPDX-License-Identifier: MIT
// Mapping of DOS file names onto the host's file system, for the programs: the mapping of
// dosname/dos_name.h over the host's own folders, read with the host's calls.
//
// Programs of this system name their files the DOS way: "\" separates directories and
// letter case does not matter. Files copied from DOS disks often arrive in upper case
// (KOMDAT/OCSPAGES.DAT), so a component that does not exist with its exact case is
// matched against its directory without regard to case. A folder that cannot be read has
// no entry to match: its components are kept as given.
#pragma once

#include <string>

#include "dosname/dos_name.h"  // sibling_name

namespace dos {

// Returns the host path for a DOS name. "\" and "/" both separate directories. Each
// component that exists with its exact case is kept; otherwise the directory's entry that
// matches it without regard to case is used (the first in byte order when several do);
// a component with no match at all is kept as given, so new files get the name as given.
std::string host_path(const char *dos_name);
// The same with the name relative to the folder `dirfd` (or AT_FDCWD), as openat(2) takes
// a path: an absolute name is looked up from the root.
std::string host_path_at(int dirfd, const char *dos_name);

// The host path of a file that belongs with the file at host path `found` and differs
// from it in the last three characters of its name (the data file "OCSPAGES.DAT" and its
// index "OCSPAGES.IDX"), looked up in `found`'s own folder: the name with `ending` written
// in the case of the letters it replaces first, then the folder's entry that matches that
// name without regard to case (the first in byte order), else the name as first built.
// `ending` has three characters; a name shorter than three is returned unchanged.
std::string sibling_path(const std::string &found, const char *ending);
// The same with `found` relative to the folder `dirfd` (or AT_FDCWD).
std::string sibling_path_at(int dirfd, const std::string &found, const char *ending);

// sibling_name(found, ending), the first name that sibling_path tries, comes from
// dosname/dos_name.h.

}  // namespace dos
