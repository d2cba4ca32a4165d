// Opening and closing record files, flushing the index, and the handle's accessors.
#include "isam/open_close.h"

#include <fcntl.h>

#include <cstring>

#include "isam/format.h"
#include "isam/handle.h"
#include "isam/header.h"
#include "isam/index_file.h"
#include "isam/io.h"
#include "isam/journal.h"
#include "isam/names.h"
#include "isam/status.h"
#include "platform/dos_name.h"

namespace {

// Reads and checks the header of a freshly opened data file into the handle. Returns the
// status with which opening must stop, or ISAM_OKAY.
uint16_t header_status(IsamFile *f, isam::io::File *s) {
    if (!isam::read_header(s, f)) return ISAM_CANNOT_OPEN;
    if (f->dirty != 0) return ISAM_FILE_DIRTY;
    if (!isam::header_is_sound(f)) return ISAM_CANNOT_OPEN;
    return ISAM_OKAY;
}

// An update journal beside the data file means an update may be half written.
uint16_t journal_status(const std::string &data_path) {
    switch (isam::journal_state(data_path)) {
        case isam::JournalState::absent:
            return ISAM_OKAY;
        case isam::JournalState::present:
            return ISAM_FILE_DIRTY;
        case isam::JournalState::refused:
            break;
    }
    return ISAM_CANNOT_OPEN;
}

// Reads the header, the journal's state and the index of a data file that holds the
// shared lock into the handle, which then owns the data file. Returns the status with
// which opening ends.
uint16_t load(IsamFile *f, isam::io::File *data, const char *name, int folder, unsigned flags) {
    uint16_t status = header_status(f, data);
    if (status == ISAM_OKAY) status = journal_status(isam::io::path(data));
    if (status != ISAM_OKAY) return status;
    isam::data_name(f->name, name);
    f->stream = isam::new_handle(data);
    if (!f->stream) return ISAM_CANNOT_OPEN;
    f->stream->folder = folder;
    f->stream->read_only = flags & ISAM_READ_ONLY;
    f->stream->wait_ms = isam::wait_of(flags);
    if (!isam::load_index(f)) return ISAM_CANNOT_OPEN;
    return ISAM_OKAY;
}

}  // namespace

namespace isam {

uint16_t open_file(IsamFile *f, int dirfd, const char *name, unsigned flags) {
    if (!flags_valid(flags, ISAM_READ_ONLY)) return ISAM_UNSPECIFIED;
    if (!name) return ISAM_FILE_NOT_FOUND;
    bool read_only = flags & ISAM_READ_ONLY;
    int folder = io::hold_folder(dirfd);
    if (folder == -2) return ISAM_FILE_NOT_FOUND;
    // A handle that holds the exclusive lock is writing: what it has on disk is not whole.
    Opened how;
    io::File *data = open_locked(
        dos::host_path((io::folder_prefix(folder) + data_file_name(name)).c_str()),
        read_only ? io::Mode::read : io::Mode::read_write, io::Lock::shared, &how, wait_of(flags));
    if (!data) {
        io::release_folder(folder);
        if (how == Opened::in_use) return in_use(ISAM_CANNOT_OPEN);
        return how == Opened::missing || how == Opened::refused ? ISAM_FILE_NOT_FOUND
                                                                : ISAM_CANNOT_OPEN;
    }
    f->stream = nullptr;
    uint16_t status = load(f, data, name, folder, flags);
    if (status != ISAM_OKAY) {
        if (f->stream) {
            delete_handle(f->stream);  // with the folder
        } else {
            io::close(data);
            io::release_folder(folder);
        }
        f->stream = nullptr;
        return status;
    }
    io::map(data);
    return ISAM_OKAY;
}

bool close_file(IsamFile *f) {
    if (!owns(f)) {
        // A read-only handle, or a child's copy of its parent's handle, writes nothing and
        // removes nothing (the parent's handle saves); it says whether the file was clean.
        bool clean = left_clean(f);
        drop_index(f);
        io::close(f->stream->journal);
        f->stream->journal = nullptr;
        delete_handle(f->stream);
        f->stream = nullptr;
        return clean;
    }
    bool journal_clear = journal_close(f);
    bool saved = isam::release_index(f);
    io::give_back_room(data_of(f));  // done by a save; here after a failed one
    isam::write_header(f);           // in every case; after a failed save it is still marked dirty
    bool stream_failed = io::error(data_of(f));
    bool closed = delete_handle(f->stream);  // the locks go with the data file
    f->stream = nullptr;
    return saved && journal_clear && !stream_failed && closed;
}

}  // namespace isam

namespace {

// Closes the handle through `fresh`, a new open of its data file. The old data file is not
// written or flushed through again, but stays open until the close is done: its lock keeps
// other handles out meanwhile.
bool close_through(IsamFile *f, isam::io::File *fresh) {
    isam::io::File *old = isam::data_of(f);
    bool room_given_back = isam::io::give_back_room(old);
    f->stream->data = fresh;
    bool closed = isam::close_file(f);
    isam::io::close(old);
    return room_given_back && closed;
}

}  // namespace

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
        auto mode = f->stream->read_only ? isam::io::Mode::read : isam::io::Mode::read_write;
        isam::io::File *fresh = isam::io::open_path(isam::io::path(isam::data_of(f)), mode);
        if (!fresh) return ISAM_UNSPECIFIED;
        reopened = true;
        return close_through(f, fresh) ? ISAM_OKAY : ISAM_UNSPECIFIED;
    });
    isam::set_status(status);
    return reopened ? status : 0;
}

ISAM_EXPORT uint16_t isam_flush(IsamFile *f) {
    if (!f->stream) {
        isam::set_status(ISAM_FILE_NOT_OPEN);
        return 0;
    }
    if (!isam::owns(f)) {
        // A read-only handle or a child's copy writes nothing.
        return isam::set_status(isam::left_clean(f) ? ISAM_OKAY : ISAM_UNSPECIFIED);
    }
    // Clean, and shared again so that other handles may open the file, or 11.
    return isam::set_status(isam::guarded([&] {
        return isam::save_index(f) && isam::back_to_shared(f) ? ISAM_OKAY : ISAM_UNSPECIFIED;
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
