// Mapping of DOS file names onto the host's file system.
//
// Programs of this system name their files the DOS way: "\" separates directories and
// letter case does not matter. Files copied from DOS disks often arrive in upper case
// (KOMDAT/OCSPAGES.DAT), so a component that does not exist with its exact case is
// matched against its directory without regard to case.
#pragma once

#include <string>

namespace dos {

// Returns the host path for a DOS name. "\" and "/" both separate directories. Each
// component that exists with its exact case is kept; otherwise the directory's entry that
// matches it without regard to case is used (the first in byte order when several do);
// a component with no match at all is kept as given, so new files get the name as given.
std::string host_path(const char *dos_name);

}  // namespace dos
