// SPDX-License-Identifier: MIT
// The record writes: insert, delete, update, and sync of all keys on one record.
//
// Each change is one record of the log inside the data file and a change of the frames in
// memory (frame_access.h); the frames, the header's counts and the index file change on
// the disk only at a checkpoint (checkpoint.h). docs/file-format.md, section 7, states the
// whole rule.
//
// A change is made by the file's writer alone (writer.h); while another handle
// writes the file the change ends with 11 before anything changed. Delete and update write only
// into a frame they have read back as live. Every change is recorded before the entry arrays in
// memory change, so a failed write stops with 11 and no entry changed.
#include "isam/write.h"

#include <algorithm>

#include "isam/coding.h"
#include "isam/compare.h"
#include "isam/format.h"
#include "isam/frame_access.h"
#include "isam/frames.h"
#include "isam/handle.h"
#include "isam/header.h"
#include "isam/memory.h"
#include "isam/search.h"
#include "isam/writer.h"

namespace isam {

namespace {

// Every key's position, kept to put back when a change is refused after the keys moved.
struct Positions {
    uint16_t pos[ISAM_MAX_KEYS];
    explicit Positions(const IsamFile *f) {
        for (int k = 0; k < ISAM_MAX_KEYS; ++k)
            pos[k] = f->keys[k].pos;
    }
    void restore(IsamFile *f) const {
        for (int k = 0; k < ISAM_MAX_KEYS; ++k)
            f->keys[k].pos = pos[k];
    }
};

// Reads the head of the frame at `record` back: its link word must mark it live. Returns
// its length, or -1 when it cannot be read or is not live (a damaged index).
int64_t live_frame_length(IsamFile *f, uint32_t record) {
    FrameHead frame;
    return read_live(f, record, &frame) ? int64_t{frame.datalen} : -1;
}

// The current record of `key` is the one whose key field the buffer carries.
bool matches_current(const IsamFile *f, const uint8_t *buf, int key) {
    const IsamKey &k = f->keys[key];
    return compare_of(k)(buf + k.koffset, entry(k, k.pos), k.klen) == 0;
}

// Moves every other key onto record R, whose key fields `image` carries, and gives each
// key moved the length `curlen` when it is set. A key whose entry is not found keeps its
// position; the keys before it have moved.
bool position_others(IsamFile *f, const uint8_t *image, int key, uint32_t record,
                     const uint16_t *curlen = nullptr) {
    for (int j = 0; j < f->nkeys; ++j) {
        if (j == key) continue;
        IsamKey &k = f->keys[j];
        uint16_t pos = k.pos;
        if (!search(k.index, image + k.koffset, k.klen, f->nrec, compare_of(k), record, &pos)) {
            return false;
        }
        k.pos = pos;
        if (curlen) k.curlen = *curlen;
    }
    return true;
}

// The frame a new record goes into: the head of the free list in a file of fixed-length
// records, else the end of the data. Refuses a free list that does not lead to a free
// frame of the file's record length inside the data, rather than overwrite the header
// or a live record.
bool choose_frame(IsamFile *f, uint16_t size, uint32_t *record, uint32_t *next_free,
                  uint32_t *new_eod) {
    *next_free = f->freehead;
    *new_eod = f->eod;
    if (f->reclen != 0 && f->freehead != 0) {
        FrameHead frame;
        *record = f->freehead;
        if (*record < ISAM_HEADER_SIZE || !read_head(f, *record, &frame) || frame.live() ||
            frame.datalen != f->reclen || frame.end() > f->eod) {
            return false;
        }
        *next_free = frame.link;
        return true;
    }
    uint64_t end = uint64_t{f->eod} + kFrameHead + size;
    if (end > UINT32_MAX) return false;
    *record = f->eod;
    *new_eod = static_cast<uint32_t>(end);
    return true;
}

}  // namespace

uint16_t insert_record(IsamFile *f, const uint8_t *buf, uint16_t size, int) {
    if (f->nrec >= f->maxrec) return ISAM_FILE_FULL;
    if (size >= kRecordLimit || !keys_fit(f, size)) return ISAM_UNSPECIFIED;
    uint32_t record, next_free, new_eod;
    uint16_t held = hold_writer(f);
    if (held != ISAM_OKAY) return held;
    if (f->stream->failed || !choose_frame(f, size, &record, &next_free, &new_eod)) {
        return ISAM_UNSPECIFIED;
    }
    LogCounts after{static_cast<uint16_t>(f->nrec + 1), next_free, new_eod};
    if (uint16_t put = put_record(f, record, buf, size, after); put != ISAM_OKAY) return put;
    f->freehead = next_free;
    f->eod = new_eod;
    // Every key stands on the new record, whose entry goes behind those equal to it.
    for (int k = 0; k < f->nkeys; ++k) {
        IsamKey &key = f->keys[k];
        key.pos =
            index_insert(key.index, buf + key.koffset, key.klen, f->nrec, compare_of(key), record);
        key.curlen = size;
    }
    ++f->nrec;
    return ISAM_OKAY;
}

// Delete and sync read only the key fields of the buffer; the size plays no part.
uint16_t delete_record(IsamFile *f, const uint8_t *buf, uint16_t, int key) {
    if (f->nrec == 0) return ISAM_FILE_EMPTY;
    if (!matches_current(f, buf, key)) return ISAM_KEYS_DIFFER;
    uint32_t record = entry_record(f->keys[key], f->keys[key].pos);
    Positions before(f);
    if (!position_others(f, buf, key, record)) return ISAM_RECORD_NOT_FOUND;
    uint16_t held = live_frame_length(f, record) < 0 ? ISAM_UNSPECIFIED : hold_writer(f);
    if (held != ISAM_OKAY) {
        before.restore(f);
        return held;
    }
    LogCounts after{static_cast<uint16_t>(f->nrec - 1), record, f->eod};
    if (uint16_t put = put_free(f, record, f->freehead, after); put != ISAM_OKAY) return put;
    for (int j = 0; j < f->nkeys; ++j) {
        IsamKey &k = f->keys[j];
        index_remove(k.index, k.pos, f->nrec, k.klen);
        if (k.pos >= f->nrec - 1) k.pos = static_cast<uint16_t>(std::max(f->nrec - 2, 0));
    }
    f->freehead = record;
    --f->nrec;
    return ISAM_OKAY;
}

namespace {

// Reads the stored data of the record being updated into a new block, `*stored`. Refuses a
// frame that is not live (11), and (14) one whose stored length is not the current length:
// writing would cross it.
uint16_t read_stored(IsamFile *f, uint32_t record, uint16_t length, uint8_t **stored) {
    int64_t stored_length = live_frame_length(f, record);
    if (stored_length < 0) return ISAM_UNSPECIFIED;
    if (stored_length != length) return ISAM_SIZE_DIFFERS;
    *stored = static_cast<uint8_t *>(alloc_block(length));
    if (!*stored) return ISAM_UNSPECIFIED;
    if (!read_data(f, *stored, record, length)) {
        free_block(*stored);
        *stored = nullptr;
        return ISAM_UNSPECIFIED;
    }
    return ISAM_OKAY;
}

// Rewrites the record in place and re-sorts the keys whose field changed.
uint16_t rewrite(IsamFile *f, const uint8_t *stored, const uint8_t *buf, uint16_t size,
                 uint32_t record) {
    bool changed[ISAM_MAX_KEYS] = {};
    for (int j = 0; j < f->nkeys; ++j)
        changed[j] = key_compare(f, stored, buf, j) != 0;
    uint16_t put = put_data(f, record, buf, size, {f->nrec, f->freehead, f->eod});
    if (put != ISAM_OKAY) return put;
    for (int j = 0; j < f->nkeys; ++j) {
        if (!changed[j]) continue;
        IsamKey &k = f->keys[j];
        index_remove(k.index, k.pos, f->nrec, k.klen);
        k.pos = index_insert(k.index, buf + k.koffset, k.klen, f->nrec - 1, compare_of(k), record);
    }
    return ISAM_OKAY;
}

}  // namespace

uint16_t update_record(IsamFile *f, const uint8_t *buf, uint16_t size, int key) {
    if (f->nrec == 0) return ISAM_FILE_EMPTY;
    IsamKey &k = f->keys[key];
    if (size != k.curlen) return ISAM_SIZE_DIFFERS;
    if (k.curlen == 0) return ISAM_RECORD_NOT_FOUND;
    if (!keys_fit(f, size)) return ISAM_UNSPECIFIED;
    uint32_t record = entry_record(k, k.pos);
    uint8_t *stored = nullptr;
    uint16_t status = read_stored(f, record, size, &stored);
    if (status != ISAM_OKAY) return status;
    Positions before(f);
    if (!position_others(f, stored, key, record)) {
        status = ISAM_RECORD_NOT_FOUND;
    } else if (uint16_t held = hold_writer(f); held != ISAM_OKAY) {
        before.restore(f);
        status = held;
    } else {
        status = rewrite(f, stored, buf, size, record);
    }
    free_block(stored);
    return status;
}

uint16_t sync_record(IsamFile *f, const uint8_t *buf, uint16_t, int key) {
    if (f->nrec == 0) return ISAM_FILE_EMPTY;
    if (!matches_current(f, buf, key)) return ISAM_KEYS_DIFFER;
    const IsamKey &k = f->keys[key];
    if (!position_others(f, buf, key, entry_record(k, k.pos), &k.curlen)) {
        return ISAM_RECORD_NOT_FOUND;
    }
    return ISAM_OKAY;
}

}  // namespace isam
