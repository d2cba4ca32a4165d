// SPDX-License-Identifier: MIT
// The open handle's state and the locks between handles.
#include "isam/handle.h"

#include <new>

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

io::File *open_locked(const io::Folder &dir, const std::string &name, io::Mode mode, Hold hold,
                      Opened *how, unsigned wait_ms) {
    // A few tries in any case; more while the wait lasts (each rename was a reorganization
    // or a creation that completed, and the next one waits at its gate).
    constexpr int kAttempts = 8;
    io::Deadline deadline(wait_ms);
    for (int attempt = 0; attempt < kAttempts || !deadline.passed(); ++attempt) {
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
    // Renamed again and again under this opening: the file is being replaced, as a busy one.
    *how = Opened::in_use;
    return nullptr;
}

}  // namespace isam
