// SPDX-License-Identifier: MIT
// What a handle reads while another handle may write the file: the state of the writer's
// last checkpoint (the frames up to eod, the header's counts and the index file), which
// stays as it is until the next checkpoint. A checkpoint that another open handle could
// see changes the header (its counts, its log, or its generation: header.h), so a handle
// that is not the writer compares the header, as its map shows it, with the one it last
// saw, before and after each read: while they agree, nothing it read was changed and no
// lock is needed; otherwise it reads under the `read` lock (locks.h), loading the header's
// counts and the index again first.
#pragma once

#include <cstdint>
#include <type_traits>

#include "isam/header.h"
#include "isam/io.h"
#include "isam/isam.h"

namespace isam {

// Notes the file as it stands as the handle's view; false when it cannot be read. For a
// handle that holds `read` or `writer`, whose file no checkpoint changes meanwhile.
bool note_view(IsamFile *f);
// Under `read` or `writer`: when a checkpoint changed the file since the handle's view,
// loads the header's counts and the index again and puts every key back on the entry it
// stood on (or on the last entry not above it, if it is gone); then notes the view.
// Returns ISAM_OKAY, ISAM_FILE_DIRTY when a checkpoint was cut off half way (its writer
// died), or ISAM_UNSPECIFIED; the handle keeps its old state unless ISAM_OKAY.
uint16_t catch_up(IsamFile *f);
// Runs `read`, which reads through the handle and returns a status, as one read call of a
// handle that may share its file with a writer: as it stands for the writer itself; else
// without a lock where the header shows no checkpoint since the view before and after the
// read; else (repeated from the same positions) under `read` with catch_up first. `moves`
// is the key whose position and length the read may change, or kEveryKey.
constexpr int kEveryKey = -1;
uint16_t read_call_with(IsamFile *f, int moves, uint16_t (*read)(void *context), void *context);
template <class Read>
uint16_t read_call(IsamFile *f, int moves, Read &&read) {
    using Callable = std::remove_reference_t<Read>;
    return read_call_with(
        f, moves, [](void *context) -> uint16_t { return (*static_cast<Callable *>(context))(); },
        &read);
}
// How the log that a header names stands, for a handle that is not that log's writer:
// ISAM_OKAY when it names none, or one that a live writer holds, or one without a record;
// ISAM_FILE_DIRTY when no live writer holds it and it has records (its writer died: the
// file waits for reorganization); ISAM_UNSPECIFIED when it cannot be read.
uint16_t log_status(io::File *data, const IsamFile &header, const LogPlace &log);
// The same for the header on the disk as it stands.
uint16_t log_status(io::File *data);

}  // namespace isam
