// SPDX-License-Identifier: MIT
// Reorganization: the work of isam_reorganize_at, and what others may ask of it.
#pragma once

namespace isam {

// True when a reorganization, in this program or another, is copying a record file of
// the folder `dirfd` (or AT_FDCWD) right now: it holds the folder's "isam.tmp". Another
// reorganization there reports the file in use meanwhile.
bool reorganization_running(int dirfd);

}  // namespace isam
