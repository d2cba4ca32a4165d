// SPDX-License-Identifier: MIT
// The reason for a status: what the files of a record file show about a failed call, as a
// sentence that names the cause and, where there is one, the way out (isam_reason).
#pragma once

#include <cstdint>
#include <string>

#include "isam/isam.h"

namespace isam {

// The reason for `status`, the outcome of the last call on record file `name` (relative to
// `dirfd`) or through handle `f` (null or closed when the call took none); `busy` is what
// isam_busy() said of it. Looks at the files and changes nothing; where they show nothing
// more, the status's message.
std::string reason_for(const IsamFile *f, int dirfd, const char *name, uint16_t status, bool busy);

}  // namespace isam
