// SPDX-License-Identifier: MIT
// Opening and closing record files, flushing the index, and the handle's accessors.
#include "isam/open_close.h"

#include <fcntl.h>

#include <cstring>

#include "isam/checkpoint.h"
#include "isam/format.h"
#include "isam/handle.h"
#include "isam/header.h"
#include "isam/index_file.h"
#include "isam/io.h"
#include "isam/journal.h"
#include "isam/names.h"
#include "isam/status.h"

namespace isam {
namespace {

// Reads and checks the header of a freshly opened data file into the handle. Returns the
// status with which opening must stop, or ISAM_OKAY. A data file that ends before its eod
// has lost records (a cut copy, say): it is damaged, and never written into.
uint16_t header_status(IsamFile *f, isam::io::File *data) {
    if (!isam::read_header(data, f)) return ISAM_CANNOT_OPEN;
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

// Reads the header, the journal's state and the index of a data file that holds the
// shared lock into the handle, which then owns the folder and the data file. Returns the
// status with which opening ends; the handle is closed unless it is ISAM_OKAY.
uint16_t load(IsamFile *f, isam::io::Folder folder, isam::io::Owned data, const char *name,
              unsigned flags) {
    uint16_t status = header_status(f, data.get());
    if (status == ISAM_OKAY) status = journal_status(data.get(), *f);
    if (status != ISAM_OKAY) return status;
    isam::data_name(f->name, name);
    isam::io::File *file = data.get();
    f->stream = isam::new_handle(std::move(folder), data.release());
    if (!f->stream) return ISAM_CANNOT_OPEN;
    f->stream->read_only = flags & ISAM_READ_ONLY;
    f->stream->wait_ms = isam::wait_of(flags);
    f->stream->checkpoint_eod = f->eod;
    if (flags & ISAM_NO_SYNC) isam::io::skip_syncs(file);
    isam::io::Why why = isam::io::Why::none;
    if (!isam::load_index(f, file, &why)) {
        isam::delete_handle(f->stream);
        f->stream = nullptr;
        // Out of descriptors or memory is no damage of the file.
        return why == isam::io::Why::no_descriptors ? ISAM_UNSPECIFIED : ISAM_CANNOT_OPEN;
    }
    isam::io::map(file);
    return ISAM_OKAY;
}

}  // namespace

uint16_t open_file(IsamFile *f, int dirfd, const char *name, unsigned flags) {
    if (!flags_valid(flags, ISAM_READ_ONLY | ISAM_NO_SYNC)) return ISAM_UNSPECIFIED;
    if (!name) return ISAM_FILE_NOT_FOUND;
    io::Folder folder;
    if (!io::hold(dirfd, &folder)) return ISAM_UNSPECIFIED;
    std::string data_name = io::host_name(folder, data_file_name(name).c_str());
    if (data_name.empty()) return ISAM_CANNOT_OPEN;
    // A handle that holds the exclusive lock is writing: what it has on disk is not whole.
    bool read_only = flags & ISAM_READ_ONLY;
    Opened how;
    io::Owned data(open_locked(folder, data_name, read_only ? io::Mode::read : io::Mode::read_write,
                               io::Lock::shared, &how, wait_of(flags)));
    if (!data) return open_status(how);
    f->stream = nullptr;
    return load(f, std::move(folder), std::move(data), name, flags);
}

bool close_file(IsamFile *f, io::File *through) {
    if (!may_write(f)) {
        // A read-only handle, or a child's copy of its parent's handle, writes nothing and
        // removes nothing (the parent's handle saves); it says whether the file was clean.
        bool clean = is_clean(f);
        drop_index(f);
        delete_handle(f->stream);
        f->stream = nullptr;
        return clean;
    }
    io::File *out = through ? through : data_of(f);
    // The header is written once more in every case where the file is clean (the
    // checkpoint writes it where the file changed); a file left dirty keeps the header that
    // its log goes with.
    bool changed = f->dirty != 0;
    bool saved = checkpoint(f, out);
    bool header_written = !saved || changed || write_header(f, out);
    drop_index(f);
    bool trusted = !f->stream->failed && !io::error(out);
    bool closed = delete_handle(f->stream);  // the locks go with the data file
    f->stream = nullptr;
    return saved && header_written && trusted && closed;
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
    return isam::set_status(
        isam::guarded([&] { return isam::close_file(f) ? ISAM_OKAY : ISAM_UNSPECIFIED; }));
}

ISAM_EXPORT uint16_t isam_reopen_close(IsamFile *f) {
    if (!f->stream) {
        isam::set_status(ISAM_FILE_NOT_OPEN);
        return 0;
    }
    bool reopened = false;
    uint16_t status = isam::guarded([&] {
        isam::io::File *fresh = isam::open_again(f);
        if (!fresh) return ISAM_UNSPECIFIED;
        reopened = true;
        // The old file is not written or flushed through again, but stays open until the
        // close is done: its lock keeps other handles out meanwhile.
        isam::io::Owned again(fresh);
        bool closed = isam::close_file(f, fresh);
        return closed && again.close_now() ? ISAM_OKAY : ISAM_UNSPECIFIED;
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
    // Clean, and shared again so that other handles may open the file, or 11.
    return isam::set_status(isam::guarded([&] {
        return isam::checkpoint(f, isam::data_of(f)) && isam::back_to_shared(f) ? ISAM_OKAY
                                                                                : ISAM_UNSPECIFIED;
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
