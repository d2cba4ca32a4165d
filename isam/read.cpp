// SPDX-License-Identifier: MIT
// isam_access: the positioning reads, and the dispatch of the writes.
#include <cstring>
#include <string>

#include "isam/compare.h"
#include "isam/format.h"
#include "isam/frame_access.h"
#include "isam/handle.h"
#include "isam/search.h"
#include "isam/status.h"
#include "isam/view.h"
#include "isam/write.h"
#include "isam/writer.h"

namespace isam {

namespace {

// Reads the record under the key's position into buf (at most `size` bytes); its status.
uint16_t fetch(IsamFile *f, uint8_t *buf, int key, uint16_t size) {
    IsamKey &k = f->keys[key];
    return read_record(f, entry_record(k, k.pos), buf, size, &k.curlen);
}

bool key_in_range(const IsamFile *f, int16_t key) {
    return key >= 0 && key < f->nkeys;
}

// The caller's size must cover the field of the key that is searched.
bool key_fits(const IsamKey &k, uint16_t size) {
    return static_cast<uint32_t>(k.koffset) + k.klen <= size;
}

// Positions the key on the first entry equal to the buffer's key field and reads that
// record; a miss reads the record where the search stopped and returns 8.
uint16_t find(IsamFile *f, uint8_t *buf, uint16_t size, int key) {
    IsamKey &k = f->keys[key];
    if (!key_fits(k, size)) return ISAM_UNSPECIFIED;
    uint16_t pos = k.pos;
    bool hit = search(k.index, buf + k.koffset, k.klen, f->nrec, compare_of(k), 0, &pos);
    k.pos = pos;
    uint16_t status = fetch(f, buf, key, size);
    return hit ? status : ISAM_RECORD_NOT_FOUND;
}

// Moves the key's position as the mode says; false when it cannot move.
bool position(IsamFile *f, int key, int mode) {
    IsamKey &k = f->keys[key];
    uint16_t last = f->nrec - 1;
    bool can_move = (mode == ISAM_FIRST || mode == ISAM_LAST) ||
                    (mode == ISAM_CURRENT && k.pos <= last) || (mode == ISAM_PREV && k.pos > 0) ||
                    (mode == ISAM_NEXT && k.pos < last);
    if (!can_move) return false;
    if (mode == ISAM_FIRST) k.pos = 0;
    if (mode == ISAM_LAST) k.pos = last;
    if (mode == ISAM_PREV) --k.pos;
    if (mode == ISAM_NEXT) ++k.pos;
    return true;
}

// The writes, by a handle that becomes the file's writer first where it may write (so that
// it checks the change against the file as the last writer left it); a change refused
// before it changed anything leaves the handle no longer the writer.
uint16_t change(IsamFile *f, const uint8_t *buf, uint16_t size, int16_t key, uint16_t mode) {
    if (may_write(f)) {
        uint16_t held = hold_writer(f);
        if (held != ISAM_OKAY) return held;
    }
    uint16_t status = ISAM_OKAY;
    switch (mode) {
        case ISAM_INSERT:
            status = insert_record(f, buf, size, key);
            break;
        case ISAM_DELETE:
            status = delete_record(f, buf, size, key);
            break;
        case ISAM_UPDATE:
            status = update_record(f, buf, size, key);
            break;
        default:
            status = sync_record(f, buf, size, key);
    }
    if (status != ISAM_OKAY) let_go_of_writer(f);
    return status;
}

uint16_t read(IsamFile *f, uint8_t *buf, uint16_t size, int16_t key, uint16_t mode) {
    if (f->nrec == 0) return ISAM_FILE_EMPTY;
    if (mode == ISAM_FIND) return find(f, buf, size, key);
    if (!position(f, key, mode)) return ISAM_END_OF_FILE;
    return fetch(f, buf, key, size);
}

uint16_t access(IsamFile *f, void *buffer, uint16_t size, int16_t key, int16_t mode) {
    if (!f->stream) return ISAM_FILE_NOT_OPEN;
    if (!key_in_range(f, key)) return ISAM_BAD_KEYNUMBER;
    if (f->reclen != 0) size = f->reclen;
    auto *buf = static_cast<uint8_t *>(buffer);
    auto unsigned_mode = static_cast<uint16_t>(mode);
    if (unsigned_mode > ISAM_SYNC) return ISAM_UNSPECIFIED;
    // A key re-alignment reads the entries alone, as the handle holds them.
    if (unsigned_mode >= ISAM_INSERT && unsigned_mode != ISAM_SYNC) {
        return change(f, buf, size, key, unsigned_mode);
    }
    if (unsigned_mode != ISAM_FIND) {
        int moves = unsigned_mode == ISAM_SYNC ? kEveryKey : key;
        return read_call(f, moves, [&] {
            if (unsigned_mode == ISAM_SYNC) return sync_record(f, buf, size, key);
            return read(f, buf, size, key, unsigned_mode);
        });
    }
    // A find reads its key from the buffer that it fills: a find done again (read_call)
    // searches for the key it was given.
    const IsamKey &k = f->keys[key];
    std::string wanted;  // a key that does not fit the buffer is refused by the find itself
    if (key_fits(k, size)) wanted.assign(reinterpret_cast<const char *>(buf) + k.koffset, k.klen);
    return read_call(f, key, [&] {
        if (!wanted.empty()) std::memcpy(buf + k.koffset, wanted.data(), wanted.size());
        return read(f, buf, size, key, unsigned_mode);
    });
}

}  // namespace

}  // namespace isam

ISAM_EXPORT void isam_access(IsamFile *f, void *buffer, uint16_t size, int16_t key, int16_t mode) {
    isam::set_status(isam::guarded([&] { return isam::access(f, buffer, size, key, mode); }));
}
