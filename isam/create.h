// SPDX-License-Identifier: MIT
// Creating a record file only where none exists.
#pragma once

#include <fcntl.h>

#include "isam/isam.h"

namespace isam {

// How create_new ended: no_links where the file system cannot give a file a second name,
// which create_new needs (nothing was made then).
enum class Created { made, exists, no_links, failed };
// Creates the empty record file that `def` describes only where none exists: the data
// file appears at its name whole or not at all, and a file that another program made
// meanwhile is never replaced (exists). An index file already beside it is emptied once
// the data file is named, while its lock keeps every other handle out.
// Unless `flags` hold ISAM_NO_SYNC, the pair and its names are on the disk when it ends.
Created create_new(const IsamDef *def, int dirfd = AT_FDCWD, unsigned flags = 0);

}  // namespace isam
