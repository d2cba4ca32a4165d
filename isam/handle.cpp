// SPDX-License-Identifier: MIT
// The open handle's state and the locks between handles.
#include "isam/handle.h"

#include <new>

#include "isam/frame_starts.h"
#include "isam/io.h"
#include "isam/process.h"
#include "isam/status.h"

IsamStream::~IsamStream() {
    isam::io::close(data);
}

namespace isam {

IsamStream *new_handle(io::Folder folder, io::File *data, bool exclusive) {
    auto *h = new (std::nothrow) IsamStream;
    if (!h) {
        io::close(data);
        return nullptr;
    }
    h->folder = std::move(folder);
    h->data = data;
    h->exclusive = exclusive;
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

uint16_t hold_exclusive(IsamFile *f) {
    IsamStream *h = f->stream;
    // A child shares the parent's open file and so its lock: both would write at one eod.
    if (!may_write(f)) return ISAM_UNSPECIFIED;
    if (h->exclusive) return ISAM_OKAY;
    // Under the shared lock the file stays as it is; the handle's own changes keep the
    // entries and frames in step afterwards.
    if (!h->frames_checked && !entries_name_live_frames(f)) return ISAM_UNSPECIFIED;
    h->frames_checked = true;
    io::Locked locked = io::lock_within(h->data, io::Lock::exclusive, h->wait_ms);
    h->exclusive = locked == io::Locked::ok;
    if (locked == io::Locked::busy) return in_use(ISAM_UNSPECIFIED);
    return h->exclusive ? ISAM_OKAY : ISAM_UNSPECIFIED;
}

bool back_to_shared(IsamFile *f) {
    IsamStream *h = f->stream;
    if (!h->exclusive) return true;
    if (!is_clean(f)) return false;
    // A failed call keeps the exclusive lock, which the next clean point tries again.
    h->exclusive = !io::lock(h->data, io::Lock::shared);
    return !h->exclusive;
}

io::File *open_locked(const io::Folder &dir, const std::string &name, io::Mode mode, io::Lock kind,
                      Opened *how, unsigned wait_ms) {
    constexpr int kAttempts = 8;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        io::Why why = io::Why::none;
        io::Owned data(io::open(dir, name, mode, &why));
        if (!data) {
            *how = why == io::Why::missing          ? Opened::missing
                   : why == io::Why::no_descriptors ? Opened::no_descriptors
                                                    : Opened::refused;
            return nullptr;
        }
        io::Locked locked = io::lock_within(data.get(), kind, wait_ms);
        if (locked != io::Locked::ok) {
            *how = locked == io::Locked::busy ? Opened::in_use : Opened::failed;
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
