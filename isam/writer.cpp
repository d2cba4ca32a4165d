// SPDX-License-Identifier: MIT
// Becoming the file's writer before a change, and letting go at a clean point.
#include "isam/writer.h"

#include "isam/frame_starts.h"
#include "isam/handle.h"
#include "isam/locks.h"
#include "isam/status.h"
#include "isam/view.h"

namespace isam {

uint16_t hold_writer(IsamFile *f) {
    IsamStream *h = f->stream;
    // A child shares the parent's open file and so its locks: both would write at one eod.
    if (!may_write(f)) return ISAM_UNSPECIFIED;
    if (h->writer) return ISAM_OKAY;
    io::Deadline deadline(h->wait_ms);
    locks::Got got = locks::hold_writer(h->data, deadline);
    if (got != locks::Got::ok) {
        return got == locks::Got::busy ? in_use(ISAM_UNSPECIFIED) : ISAM_UNSPECIFIED;
    }
    // Nothing but this handle changes the file now; a log that the header names is a dead
    // writer's, whose changes only reorganization may complete.
    uint16_t status = catch_up(f);
    if (status == ISAM_OKAY) status = log_status(h->data);
    if (status == ISAM_OKAY && !h->frames_checked) {
        // The entries of this view must name live frames before a change writes through one.
        h->frames_checked = entries_name_live_frames(f);
        if (!h->frames_checked) status = ISAM_UNSPECIFIED;
    }
    // A lock that cannot be let go of is still held: the handle stays the writer, and lets go
    // at its next clean point.
    h->writer = status == ISAM_OKAY || !locks::drop_writer(h->data);
    return status;
}

bool let_go_of_writer(IsamFile *f) {
    IsamStream *h = f->stream;
    if (!h->writer) return true;
    if (!is_clean(f) || h->log.open) return false;
    // The view is this handle's own last checkpoint, noted before the lock goes; one that
    // cannot be read is forgotten, so that the next read call loads the file again.
    if (!note_view(f)) h->view = View{};
    if (!locks::drop_writer(h->data)) return false;
    h->writer = false;
    return true;
}

}  // namespace isam
