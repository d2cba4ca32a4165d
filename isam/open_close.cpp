// SPDX-License-Identifier: MIT
// Opening and closing record files, flushing the index, and the handle's accessors.
#include "isam/open_close.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>

#include "isam/checkpoint.h"
#include "isam/format.h"
#include "isam/handle.h"
#include "isam/header.h"
#include "isam/index_file.h"
#include "isam/io.h"
#include "isam/journal.h"
#include "isam/locks.h"
#include "isam/names.h"
#include "isam/status.h"
#include "isam/view.h"
#include "isam/writer.h"

namespace isam {
namespace {

// Reads and checks the header of a freshly opened data file into the handle. Returns the
// status with which opening must stop, or ISAM_OKAY. A data file that ends before its eod
// has lost records (a cut copy, say): it is damaged, and never written into.
uint16_t header_status(IsamFile *f, isam::io::File *data, isam::LogPlace *log) {
    if (!isam::read_header(data, f, log)) return ISAM_CANNOT_OPEN;
    if (f->dirty != 0) return ISAM_FILE_DIRTY;
    if (!isam::header_is_sound(f)) return ISAM_CANNOT_OPEN;
    uint64_t length = 0;
    if (!isam::io::length(data, &length) || length < f->eod) return ISAM_CANNOT_OPEN;
    return ISAM_OKAY;
}

// A journal entry, in the data file or beside it, means an update may be half written.
uint16_t journal_status(isam::io::File *data, const IsamFile &header) {
    switch (isam::journal_state(data, header)) {
        case isam::JournalState::absent:
            return ISAM_OKAY;
        case isam::JournalState::present:
            return ISAM_FILE_DIRTY;
        case isam::JournalState::refused:
            break;
    }
    return ISAM_CANNOT_OPEN;
}

uint16_t open_status(isam::Opened how) {
    switch (how) {
        case isam::Opened::missing:
        case isam::Opened::refused:
            return ISAM_FILE_NOT_FOUND;
        case isam::Opened::in_use:
            return isam::in_use(ISAM_CANNOT_OPEN);
        case isam::Opened::no_descriptors:
            return ISAM_UNSPECIFIED;
        default:
            return ISAM_CANNOT_OPEN;
    }
}

// Under `read`: the header, the log's and the journal's state. A log that no live writer
// holds is a dead writer's: its changes wait for reorganization.
uint16_t judge(IsamFile *f, isam::io::File *data) {
    isam::LogPlace log;
    uint16_t status = header_status(f, data, &log);
    if (status == ISAM_OKAY) status = isam::log_status(data, *f, log);
    if (status == ISAM_UNSPECIFIED) status = ISAM_CANNOT_OPEN;
    if (status == ISAM_OKAY) status = journal_status(data, *f);
    return status;
}

uint16_t judge_locked(IsamFile *f, isam::io::File *data, isam::io::Deadline &deadline) {
    isam::locks::Got got = isam::locks::enter_read(data, deadline);
    if (got != isam::locks::Got::ok) {
        return got == isam::locks::Got::busy ? isam::in_use(ISAM_CANNOT_OPEN) : ISAM_CANNOT_OPEN;
    }
    uint16_t status = judge(f, data);
    if (status != ISAM_OKAY) isam::locks::leave_read(data);
    return status;
}

// Reads the header, the log's and the journal's state and the index of a data file that
// holds `open` into the handle, which then owns the folder and the data file, under
// `read`, so that no checkpoint changes them meanwhile (waiting for one until `deadline`).
// Returns the status with which opening ends; the handle is closed unless it is ISAM_OKAY.
uint16_t load(IsamFile *f, isam::io::Folder folder, isam::io::Owned data, const char *name,
              unsigned flags, isam::io::Deadline &deadline) {
    uint16_t status = judge_locked(f, data.get(), deadline);
    if (status != ISAM_OKAY) return status;
    isam::data_name(f->name, name);
    isam::io::File *file = data.get();
    f->stream = isam::new_handle(std::move(folder), data.release());
    if (!f->stream) return ISAM_CANNOT_OPEN;  // the file went with its locks
    f->stream->read_only = flags & ISAM_READ_ONLY;
    f->stream->wait_ms = isam::wait_of(flags);
    f->stream->checkpoint_eod = f->eod;
    if (flags & ISAM_NO_SYNC) isam::io::skip_syncs(file);
    isam::io::Why why = isam::io::Why::none;
    bool loaded = isam::load_index(f, file, &why);
    if (loaded && !isam::note_view(f)) {
        isam::drop_index(f);
        loaded = false;
    }
    if (!loaded) {
        isam::delete_handle(f->stream);
        f->stream = nullptr;
        // Out of descriptors or memory is no damage of the file.
        return why == isam::io::Why::no_descriptors ? ISAM_UNSPECIFIED : ISAM_CANNOT_OPEN;
    }
    isam::locks::leave_read(file);
    isam::io::map(file, f->eod);  // the frames, which only a checkpoint changes
    return ISAM_OKAY;
}

}  // namespace

uint16_t open_file(IsamFile *f, int dirfd, const char *name, unsigned flags) {
    if (!flags_valid(flags, ISAM_READ_ONLY | ISAM_NO_SYNC)) return ISAM_UNSPECIFIED;
    if (!name) return ISAM_FILE_NOT_FOUND;
    io::Folder folder;
    if (!io::hold(dirfd, &folder)) return ISAM_UNSPECIFIED;
    io::Why why = io::Why::none;
    std::string data_name = io::host_name(folder, data_file_name(name).c_str(), &why);
    // Out of descriptors is no damage of the file.
    if (data_name.empty()) {
        return why == io::Why::no_descriptors ? ISAM_UNSPECIFIED : ISAM_CANNOT_OPEN;
    }
    bool read_only = flags & ISAM_READ_ONLY;
    // One wait for the whole opening; for a checkpoint under way, at least as long as a
    // checkpoint may take.
    io::Deadline checkpoint_ends(std::max(wait_of(flags), locks::kCheckpointWaitMs));
    Opened how;
    io::Owned data(open_locked(folder, data_name, read_only ? io::Mode::read : io::Mode::read_write,
                               Hold::open, &how, wait_of(flags)));
    if (!data) return open_status(how);
    f->stream = nullptr;
    return load(f, std::move(folder), std::move(data), name, flags, checkpoint_ends);
}

namespace {

// The header of a clean file, with `generation`, unless the disk holds it already: a write
// would only tell every reader of the file that it may have changed.
bool same_or_written(IsamFile *f, io::File *out, const uint8_t *disk, uint32_t generation) {
    return header_matches(f, disk, 0, {}, generation) || write_header(f, out, generation);
}

// The header once more, as the close of a clean file writes it, by the writer, or by a
// handle that can become it at once and whose counts are still the file's: a handle beside
// another's writing writes no header (it would take the place of the writer's, or of a
// dead writer's that names its log).
bool rewrite_header(IsamFile *f, io::File *out) {
    IsamStream *h = f->stream;
    uint8_t image[ISAM_HEADER_SIZE];
    if (h->writer) {
        return io::read_exact(out, 0, image, sizeof image) &&
               same_or_written(f, out, image, h->generation);
    }
    io::Deadline no_wait(0);
    if (locks::hold_writer(h->data, no_wait) != locks::Got::ok) return true;
    IsamFile disk{};
    bool read = io::read_exact(out, 0, image, sizeof image);
    if (read) decode_header(image, &disk);
    bool same = read && has_magic(&disk) && disk.dirty == 0 && disk.nrec == f->nrec &&
                disk.freehead == f->freehead && disk.eod == f->eod &&
                log_status(h->data, disk, log_place_in(image)) == ISAM_OKAY;
    bool written = !same || same_or_written(f, out, image, generation_of(image));
    return locks::drop_writer(h->data) && written;
}

}  // namespace

uint16_t close_file(IsamFile *f, io::File *through) {
    if (!may_write(f)) {
        // A read-only handle, or a child's copy of its parent's handle, writes nothing and
        // removes nothing (the parent's handle saves); it says whether the file was clean.
        bool clean = is_clean(f);
        drop_index(f);
        delete_handle(f->stream);
        f->stream = nullptr;
        return clean ? ISAM_OKAY : ISAM_UNSPECIFIED;
    }
    io::File *out = through ? through : data_of(f);
    // The header is written once more in every case where the file is clean (the
    // checkpoint writes it where the file changed); a file left dirty keeps the header that
    // its log goes with.
    bool changed = f->dirty != 0;
    uint16_t saved = checkpoint(f, out);
    bool header_written = saved != ISAM_OKAY || changed || rewrite_header(f, out);
    drop_index(f);
    bool trusted = !f->stream->failed && !io::error(out);
    bool closed = delete_handle(f->stream);  // the locks go first, then the data file
    f->stream = nullptr;
    if (saved != ISAM_OKAY) return saved;
    return header_written && trusted && closed ? ISAM_OKAY : ISAM_UNSPECIFIED;
}

namespace {

// Opens the handle's data file again by its name; null unless the name still leads to the
// very file the handle holds (another program may have put another file in its place).
isam::io::File *open_again(IsamFile *f) {
    isam::io::File *old = isam::data_of(f);
    auto mode = f->stream->read_only ? isam::io::Mode::read : isam::io::Mode::read_write;
    isam::io::Owned fresh(isam::io::open(isam::io::folder_of(old), isam::io::path(old), mode));
    isam::io::Identity was, now;
    if (!fresh || !isam::io::identity(old, &was) || !isam::io::identity(fresh.get(), &now) ||
        !(was == now)) {
        return nullptr;
    }
    return fresh.release();
}

}  // namespace
}  // namespace isam

ISAM_EXPORT void isam_open(IsamFile *f, const char *name) {
    isam::set_status(isam::guarded([&] { return isam::open_file(f, AT_FDCWD, name); }));
}

ISAM_EXPORT void isam_open_at(IsamFile *f, int dirfd, const char *name, unsigned flags) {
    isam::set_status(isam::guarded([&] { return isam::open_file(f, dirfd, name, flags); }));
}

ISAM_EXPORT uint16_t isam_close(IsamFile *f) {
    if (!f->stream) {
        isam::set_status(ISAM_FILE_NOT_OPEN);
        return 0;
    }
    return isam::set_status(isam::guarded([&] { return isam::close_file(f); }));
}

ISAM_EXPORT uint16_t isam_reopen_close(IsamFile *f) {
    if (!f->stream) {
        isam::set_status(ISAM_FILE_NOT_OPEN);
        return 0;
    }
    bool reopened = false;
    uint16_t status = isam::guarded([&]() -> uint16_t {
        isam::io::File *fresh = isam::open_again(f);
        if (!fresh) return ISAM_UNSPECIFIED;
        reopened = true;
        // The old file is not written or flushed through again, but stays open until the
        // close is done: its lock keeps other handles out meanwhile.
        isam::io::Owned again(fresh);
        uint16_t closed = isam::close_file(f, fresh);
        if (!again.close_now() && closed == ISAM_OKAY) closed = ISAM_UNSPECIFIED;
        return closed;
    });
    isam::set_status(status);
    return reopened ? status : 0;
}

ISAM_EXPORT uint16_t isam_flush(IsamFile *f) {
    if (!f->stream) {
        isam::set_status(ISAM_FILE_NOT_OPEN);
        return 0;
    }
    if (!isam::may_write(f)) {
        // A read-only handle or a child's copy writes nothing.
        return isam::set_status(isam::is_clean(f) ? ISAM_OKAY : ISAM_UNSPECIFIED);
    }
    // Clean, and no longer the writer, so that another handle may write the file, or 11.
    return isam::set_status(isam::guarded([&] {
        uint16_t status = isam::checkpoint(f, isam::data_of(f));
        if (status == ISAM_OKAY && !isam::let_go_of_writer(f)) status = ISAM_UNSPECIFIED;
        return status;
    }));
}

ISAM_EXPORT uint16_t isam_record_count(const IsamFile *f) {
    return f->nrec;
}

ISAM_EXPORT uint16_t isam_record_max(const IsamFile *f) {
    return f->maxrec;
}

ISAM_EXPORT uint16_t isam_record_length(const IsamFile *f, int16_t key) {
    if (f->reclen != 0) return f->reclen;
    // Any key slot may be asked for; a number outside the slots has no current record.
    return key >= 0 && key < ISAM_MAX_KEYS ? f->keys[key].curlen : 0;
}
