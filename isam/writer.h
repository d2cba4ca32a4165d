// SPDX-License-Identifier: MIT
// The one writer of a file (locks.h's `writer`): a handle becomes it before its first
// change and stays it until its file is clean again, at a flush or its close.
#pragma once

#include <cstdint>

#include "isam/isam.h"

namespace isam {

// Before a change: makes the handle the file's writer, unless it is. Takes `writer`,
// waiting for it as long as the handle was opened to (at once busy where only another
// handle of this program could let go), catches up with what the last writer left
// (view.h), and checks, once per view, that the entries name live frames. Returns
// ISAM_OKAY, in_use(ISAM_UNSPECIFIED) while another handle writes, ISAM_FILE_DIRTY when
// the file holds a dead writer's log or a checkpoint cut off half way (reorganization
// completes it), or ISAM_UNSPECIFIED (the entries do not name live frames, a lock call
// failed, this process does not own the handle, or it is read only); nothing is changed
// then, and no error is raised on the data file.
uint16_t hold_writer(IsamFile *f);
// Lets go of `writer` where the handle holds it and its file is clean (after a flush, or a
// change that was refused before it changed anything), noting the file as its view. False
// when the handle is still the writer: its file is not clean, or the lock call failed.
bool let_go_of_writer(IsamFile *f);

}  // namespace isam
