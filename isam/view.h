// SPDX-License-Identifier: MIT
// What a handle reads while another handle may write the file: the state of the writer's
// last checkpoint (the frames up to eod, the header's counts and the index file), which
// stays as it is until the next checkpoint. A handle that is not the writer reads under the
// `read` lock (locks.h), or with no lock where the file's change time shows that nothing
// has written it since the handle last looked; a handle whose view is older than the last
// checkpoint loads the header and the index again before it answers.
#pragma once

#include <cstdint>
#include <functional>

#include "isam/format.h"
#include "isam/io.h"
#include "isam/isam.h"

namespace isam {

// The file as a handle last saw it.
struct View {
    // The header, with what tells nothing of the file's state left out (the name that a
    // handle opened it by, the positions of the handle that wrote it last).
    uint8_t header[ISAM_HEADER_SIZE] = {};
    io::Stamp stamp;
    // The stamp was taken long enough after the change that it shows (io::time_grain_ns):
    // any later change of the file changes it.
    bool settled = false;
};

// Notes the file as it stands as the handle's view; false when it cannot be read. For a
// handle that holds `read` or `writer`, whose file no checkpoint changes meanwhile.
bool note_view(IsamFile *f);
// Under `read` or `writer`: when a checkpoint changed the file since the handle's view,
// loads the header's counts and the index again and puts every key back on the entry it
// stood on (or where that entry would stand, if it is gone); then notes the view. Returns
// ISAM_OKAY, ISAM_FILE_DIRTY when a checkpoint was cut off half way (its writer died), or
// ISAM_UNSPECIFIED; the handle keeps its old state unless ISAM_OKAY.
uint16_t catch_up(IsamFile *f);
// Runs `read`, which reads through the handle and returns a status, as one read call of a
// handle that may share its file with a writer: as it stands for the writer itself, else
// under `read` with catch_up first, unless the view is settled and the file unchanged
// after the read (the read is then repeated under the lock, from the same positions).
uint16_t read_call(IsamFile *f, const std::function<uint16_t()> &read);
// How the log that a header names stands, for a handle that is not that log's writer:
// ISAM_OKAY when it names none, or one that a live writer holds, or one without a record;
// ISAM_FILE_DIRTY when no live writer holds it and it has records (its writer died: the
// file waits for reorganization); ISAM_UNSPECIFIED when it cannot be read.
uint16_t log_status(io::File *data);

}  // namespace isam
