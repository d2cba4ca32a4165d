// Opening and closing record files, flushing the index, and the handle's accessors.
#include <cstring>

#include "isam/internal.h"

namespace {

uint16_t set_status(uint16_t status) {
    return isam_status = status;
}

// Reads and checks the header of a freshly opened data file into the handle. Returns the
// status with which opening must stop, or ISAM_OKAY.
uint16_t read_header(IsamFile *f, IsamStream *s) {
    uint8_t image[ISAM_HEADER_SIZE];
    if (isam::io::read_at(s, 0, image, sizeof image) != sizeof image) return ISAM_CANNOT_OPEN;
    isam::decode_header(image, f);
    if (!isam::has_magic(f)) return ISAM_CANNOT_OPEN;
    if (f->dirty != 0) return ISAM_FILE_DIRTY;
    if (!isam::header_is_sound(f)) return ISAM_CANNOT_OPEN;
    return ISAM_OKAY;
}

// An update journal beside the data file means an update may be half written.
uint16_t journal_status(const char *data_name) {
    char name[kIsamNameSize];
    isam::journal_name(name, data_name);
    switch (isam::journal_state(name)) {
        case isam::JournalState::absent:
            return ISAM_OKAY;
        case isam::JournalState::present:
            return ISAM_FILE_DIRTY;
        case isam::JournalState::unknown:
            break;
    }
    return ISAM_CANNOT_OPEN;
}

}  // namespace

ISAM_EXPORT void isam_open(IsamFile *f, const char *name) {
    char data_name[kIsamNameSize];
    isam_data_name(data_name, name);
    IsamStream *s = isam::io::open(data_name, isam::io::Mode::read_write);
    if (!s) {
        set_status(ISAM_FILE_NOT_FOUND);
        return;
    }
    uint16_t status = read_header(f, s);
    if (status == ISAM_OKAY) status = journal_status(data_name);
    if (status == ISAM_OKAY) {
        std::strcpy(f->name, data_name);
        if (!isam_load_index(f)) status = ISAM_CANNOT_OPEN;
    }
    if (status != ISAM_OKAY) {
        isam::io::close(s);
        f->stream = nullptr;
        set_status(status);
        return;
    }
    isam::io::map(s);
    f->stream = s;
    set_status(ISAM_OKAY);
}

ISAM_EXPORT uint16_t isam_close(IsamFile *f) {
    if (!f->stream) {
        set_status(ISAM_FILE_NOT_OPEN);
        return 0;
    }
    bool journal_clear = isam::journal_close(f);
    bool saved = isam_release_index(f);
    isam_write_header(f);  // in every case; after a failed save it is still marked dirty
    bool stream_failed = isam::io::error(f->stream);
    bool closed = isam::io::close(f->stream);
    f->stream = nullptr;
    bool ok = saved && journal_clear && !stream_failed && closed;
    return set_status(ok ? ISAM_OKAY : ISAM_UNSPECIFIED);
}

ISAM_EXPORT uint16_t isam_reopen_close(IsamFile *f) {
    if (!f->stream) {
        set_status(ISAM_FILE_NOT_OPEN);
        return 0;
    }
    IsamStream *fresh = isam::io::open(f->name, isam::io::Mode::read_write);
    if (!fresh) {
        set_status(ISAM_UNSPECIFIED);
        return 0;
    }
    // The old stream is released unused: nothing more is written or flushed through it.
    bool journal_clear = isam::journal_close(f);
    isam::io::close(f->stream);
    f->stream = fresh;
    uint16_t status = isam_close(f);
    return journal_clear ? status : set_status(ISAM_UNSPECIFIED);
}

ISAM_EXPORT uint16_t isam_flush(IsamFile *f) {
    if (!f->stream) {
        set_status(ISAM_FILE_NOT_OPEN);
        return 0;
    }
    return set_status(isam_save_index(f) ? ISAM_OKAY : ISAM_UNSPECIFIED);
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
