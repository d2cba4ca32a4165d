// SPDX-License-Identifier: MIT
// The checkpoint: the one moment the frames, the header's counts and the index file of an
// open handle's file change (docs/file-format.md, section 7b, states its order).
#pragma once

#include "isam/io.h"
#include "isam/isam.h"

namespace isam {

// Makes the file clean through `through` (the handle's data file, or the same file opened
// again): waits for other handles' read calls to end, marks the header dirty and forces it
// and the log onto the disk, writes the pending changes into the frames, then the header's
// counts, the index and the cleared mark, each on the disk before the next (unless the file
// skips syncs), and cuts the log off. A handle with no change since its last checkpoint
// writes nothing. Returns ISAM_OKAY; in_use(ISAM_UNSPECIFIED) when a read call did not end
// in time (nothing written: the handle may try again); ISAM_UNSPECIFIED when the handle
// has failed or a step failed (the file then keeps its log, for reorganization, and the
// handle fails for good), or, with the file clean, when only the last cut failed.
uint16_t checkpoint(IsamFile *f, io::File *through);
// The checkpoint that the log's bound calls for in the middle of a handle's work: the
// changes written into the frames, the header's counts and the index as above, but the
// header then names a new log at `next_start` (no flush was asked for), which the handle
// goes on with. The status as checkpoint's: in_use(ISAM_UNSPECIFIED) when a read call did
// not end in time (nothing written).
uint16_t roll_log(IsamFile *f, uint64_t next_start);

}  // namespace isam
