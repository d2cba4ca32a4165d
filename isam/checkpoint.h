// SPDX-License-Identifier: MIT
// The checkpoint: the one moment the frames, the header's counts and the index file of an
// open handle's file change (docs/file-format.md, section 7b, states its order).
#pragma once

#include "isam/io.h"
#include "isam/isam.h"

namespace isam {

// Makes the file clean through `through` (the handle's data file, or the same file opened
// again): forces the log onto the disk, writes the pending changes into the frames, then
// the header's counts, the index and the cleared mark, each on the disk before the next
// (unless the file skips syncs), and cuts the log off. A handle with no change since its
// last checkpoint writes nothing. False when the handle has failed or a step failed: the
// file then stays dirty with its log, for reorganization, and the handle fails for good;
// also false, with the file clean, when only the last cut failed.
bool checkpoint(IsamFile *f, io::File *through);
// The checkpoint that the log's bound calls for in the middle of a handle's work: the
// changes written into the frames as above, the header's counts after them, but the file
// stays dirty (no flush was asked for) and its header names a new log at `next_start`, which
// the handle goes on with. False as checkpoint.
bool roll_log(IsamFile *f, uint64_t next_start);

}  // namespace isam
