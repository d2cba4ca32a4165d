// SPDX-License-Identifier: MIT
// The open handle's state and the locks between handles.
#include "isam/handle.h"

#include <new>

#include "isam/frame_starts.h"
#include "isam/io.h"
#include "isam/locks.h"
#include "isam/process.h"
#include "isam/status.h"

IsamStream::~IsamStream() {
    isam::io::close(data);
}

namespace isam {

IsamStream *new_handle(io::Folder folder, io::File *data) {
    auto *h = new (std::nothrow) IsamStream;
    if (!h) {
        io::close(data);
        return nullptr;
    }
    h->folder = std::move(folder);
    h->data = data;
    h->owner = this_process();
    return h;
}

bool delete_handle(IsamStream *h) {
    bool closed = io::close(h->data);
    h->data = nullptr;
    delete h;
    return closed;
}

bool hold_up(IsamFile *f, bool ok) {
    IsamStream *h = f->stream;
    if (!ok || io::error(h->data)) h->failed = true;
    return !h->failed;
}

bool may_write(const IsamFile *f) {
    return !f->stream->read_only && f->stream->owner == this_process();
}

bool is_clean(const IsamFile *f) {
    return f->dirty == 0 && !f->stream->failed;
}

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
    if (status != ISAM_OKAY) {
        locks::drop_writer(h->data);
        return status;
    }
    h->writer = true;
    return ISAM_OKAY;
}

void let_go_of_writer(IsamFile *f) {
    IsamStream *h = f->stream;
    if (!h->writer || !is_clean(f) || h->log.open) return;
    // The view is this handle's own last checkpoint; it goes before the lock does.
    if (!note_view(f)) return;
    locks::drop_writer(h->data);
    h->writer = false;
}

io::File *open_locked(const io::Folder &dir, const std::string &name, io::Mode mode, Hold hold,
                      Opened *how, unsigned wait_ms) {
    constexpr int kAttempts = 8;
    io::Deadline deadline(wait_ms);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        io::Why why = io::Why::none;
        io::Owned data(io::open(dir, name, mode, &why));
        if (!data) {
            *how = why == io::Why::missing          ? Opened::missing
                   : why == io::Why::no_descriptors ? Opened::no_descriptors
                                                    : Opened::refused;
            return nullptr;
        }
        locks::Got got = hold == Hold::open ? locks::hold_open(data.get(), deadline)
                                            : locks::hold_alone(data.get(), deadline);
        if (got != locks::Got::ok) {
            *how = got == locks::Got::busy ? Opened::in_use : Opened::failed;
            return nullptr;
        }
        io::Why moved = io::Why::none;
        if (io::still_named(data.get(), &moved)) {
            *how = Opened::ok;
            return data.release();
        }
        if (moved == io::Why::other) {
            *how = Opened::failed;
            return nullptr;
        }
    }
    *how = Opened::moved;
    return nullptr;
}

}  // namespace isam
