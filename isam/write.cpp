// SPDX-License-Identifier: MIT
// The record writes: insert, delete, update, and sync of all keys on one record.
//
// Each change follows the write order of docs/file-format.md (section 7c), which is the
// one statement of it: it keeps a killed program's file whole, and with the syncs of
// section 7b a file after a power loss.
//
// Before its first change a handle takes the exclusive lock on the data file (see
// IsamStream); while another handle holds the file the change ends with 11 before anything
// changed. Delete and update write only into a frame they have read back as live.
#include <algorithm>

#include "isam/coding.h"
#include "isam/compare.h"
#include "isam/format.h"
#include "isam/frames.h"
#include "isam/handle.h"
#include "isam/header.h"
#include "isam/io.h"
#include "isam/journal.h"
#include "isam/memory.h"
#include "isam/records.h"
#include "isam/search.h"

namespace isam {

namespace {

using io::Piece;

// Ends a change to the file: the header on disk becomes the handle's. Returns the change's
// status: 11 unless `ok`, the header was written and the data file has seen no error.
uint16_t write_header_and_status(IsamFile *f, bool ok = true) {
    bool written = write_header(f, data_of(f));
    return ok && written && !io::error(data_of(f)) ? ISAM_OKAY : ISAM_UNSPECIFIED;
}

// Marks the file dirty before its data changes; writes the header the first time, and
// forces it onto the disk before any byte that the clean file relies on changes. False
// when the data file can no longer be trusted.
bool mark_dirty(IsamFile *f) {
    if (f->dirty == 0) {
        f->dirty = kDirtyMark;
        if (!write_header(f, data_of(f)) || !make_durable(f)) return false;
    }
    return !io::error(data_of(f));
}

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
    return read_live_frame(data_of(f), record, &frame) ? int64_t{frame.datalen} : -1;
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

bool write_words(IsamFile *f, uint64_t offset, const uint8_t *words, size_t size,
                 const void *data = nullptr, size_t data_size = 0) {
    Piece pieces[2] = {{words, size}, {data, data_size}};
    return io::write_at(data_of(f), offset, pieces, data_size ? 2 : 1);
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
        if (*record < ISAM_HEADER_SIZE || !read_frame_head(data_of(f), *record, &frame) ||
            frame.live() || frame.datalen != f->reclen || frame.end() > f->eod) {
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

// How far a durable handle grows the data file at a time. An append inside zeros already
// written changes no length and allocates nothing, so its sync writes the frame alone
// rather than committing the file's new length as well.
constexpr uint64_t kRoomStep = 64 * 1024;
constexpr uint8_t kRoomZeros[kRoomStep] = {};

// Appends a frame at R = eod in one write call. A durable handle that grows the file
// writes zeros behind it up to the next multiple of kRoomStep (the save cuts them off).
bool append_frame(IsamFile *f, uint32_t record, const uint8_t *head, const uint8_t *buf,
                  uint16_t size) {
    io::File *data = data_of(f);
    uint64_t end = uint64_t{record} + kFrameHead + size;
    uint64_t room_end = std::min((end / kRoomStep + 1) * kRoomStep, io::writable_end(data));
    size_t room = 0;
    if (f->stream->durable && end > io::known_end(data) && room_end > end) {
        room = static_cast<size_t>(room_end - end);
        f->stream->room = true;
    }
    Piece pieces[3] = {{head, kFrameHead}, {buf, size}, {kRoomZeros, room}};
    return io::write_at(data, record, pieces, room ? 3 : 2);
}

// Writes a new record's frame at R: an appended frame in one call, a reused free frame in
// two, its link word last (section 7c of docs/file-format.md). Unless the handle was opened
// with ISAM_NO_SYNC, the frame's bytes reach the disk before the word that makes them count
// (the header's eod, written after this, or the link word), and a reused frame is free on
// the disk before its bytes change: after a power loss the insert is whole or absent, and
// the record that last lay in the frame is never mixed into it (section 7b).
bool write_frame(IsamFile *f, uint32_t record, const uint8_t *buf, uint16_t size) {
    uint8_t head[kFrameHead];
    encode_frame_head(ISAM_LIVE, size, head);
    if (record == f->eod) return append_frame(f, record, head, buf, size) && make_durable(f);
    // The frame was freed since the last sync: its link word goes onto the disk first.
    if (f->stream->unsynced_frees > 0 && !make_durable(f)) return false;
    return write_words(f, uint64_t{record} + kDatalenAt, head + kDatalenAt, kWordSize, buf, size) &&
           make_durable(f) && write_words(f, record, head, kWordSize);
}

}  // namespace

uint16_t insert_record(IsamFile *f, const uint8_t *buf, uint16_t size, int) {
    if (f->nrec >= f->maxrec) return ISAM_FILE_FULL;
    if (size >= kRecordLimit || !keys_fit(f, size)) return ISAM_UNSPECIFIED;
    uint32_t record, next_free, new_eod;
    uint16_t held = hold_exclusive(f);
    if (held != ISAM_OKAY) return held;
    if (!mark_dirty(f) || !choose_frame(f, size, &record, &next_free, &new_eod)) {
        return ISAM_UNSPECIFIED;
    }
    if (!write_frame(f, record, buf, size)) return ISAM_UNSPECIFIED;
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
    return write_header_and_status(f);
}

// Delete and sync read only the key fields of the buffer; the size plays no part.
uint16_t delete_record(IsamFile *f, const uint8_t *buf, uint16_t, int key) {
    if (f->nrec == 0) return ISAM_FILE_EMPTY;
    if (!matches_current(f, buf, key)) return ISAM_KEYS_DIFFER;
    uint32_t record = entry_record(f->keys[key], f->keys[key].pos);
    Positions before(f);
    if (!position_others(f, buf, key, record)) return ISAM_RECORD_NOT_FOUND;
    uint16_t held = live_frame_length(f, record) < 0 ? ISAM_UNSPECIFIED : hold_exclusive(f);
    if (held != ISAM_OKAY) {
        before.restore(f);
        return held;
    }
    uint8_t link[kWordSize];
    encode_fixed32(link, f->freehead);
    if (!mark_dirty(f) || !write_words(f, record, link, sizeof link)) {
        return ISAM_UNSPECIFIED;
    }
    for (int j = 0; j < f->nkeys; ++j) {
        IsamKey &k = f->keys[j];
        index_remove(k.index, k.pos, f->nrec, k.klen);
        if (k.pos >= f->nrec - 1) k.pos = static_cast<uint16_t>(std::max(f->nrec - 2, 0));
    }
    f->freehead = record;
    ++f->stream->unsynced_frees;
    --f->nrec;
    return write_header_and_status(f);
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

// Writes the new data in place, through the journal, and re-sorts the keys whose field
// changed.
uint16_t rewrite(IsamFile *f, const uint8_t *stored, const uint8_t *buf, uint16_t size,
                 uint32_t record) {
    bool changed[ISAM_MAX_KEYS] = {};
    bool any_changed = false;
    for (int j = 0; j < f->nkeys; ++j) {
        changed[j] = key_compare(f, stored, buf, j) != 0;
        any_changed = any_changed || changed[j];
    }
    // The mark goes first for every update, so that no name of the data file (a hard link,
    // a copy) opens it clean while the journal may hold the update's entry.
    IsamStream *h = f->stream;
    // After a failure the entry on disk may be pending: it is never replaced.
    if (h->journal_pending || !mark_dirty(f)) return ISAM_UNSPECIFIED;
    h->room = true;
    if (!journal_begin(h->data, f->eod, h->durable, record, stored, buf, size)) {
        return ISAM_UNSPECIFIED;
    }
    if (h->durable) h->unsynced_frees = 0;  // the entry's sync put the frees on the disk too
    if (!write_words(f, uint64_t{record} + kFrameHead, buf, size)) {
        h->journal_pending = true;  // reorganization completes the update from the entry
        return ISAM_UNSPECIFIED;
    }
    bool ended = journal_end(h->data, f->eod, h->durable, size);
    if (!any_changed) {
        return ended && !io::error(data_of(f)) ? ISAM_OKAY : ISAM_UNSPECIFIED;
    }
    for (int j = 0; j < f->nkeys; ++j) {
        if (!changed[j]) continue;
        IsamKey &k = f->keys[j];
        index_remove(k.index, k.pos, f->nrec, k.klen);
        k.pos = index_insert(k.index, buf + k.koffset, k.klen, f->nrec - 1, compare_of(k), record);
    }
    return write_header_and_status(f, ended);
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
    } else if (uint16_t held = hold_exclusive(f); held != ISAM_OKAY) {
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
