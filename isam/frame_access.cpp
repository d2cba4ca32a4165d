// SPDX-License-Identifier: MIT
#include "isam/frame_access.h"

#include <algorithm>
#include <cstring>

#include "isam/checkpoint.h"
#include "isam/coding.h"
#include "isam/format.h"
#include "isam/handle.h"
#include "isam/header.h"
#include "isam/io.h"
#include "isam/status.h"

namespace isam {
namespace {

// Where the log starts: where the format puts it, or, under a file size limit that would
// not leave it room there, half way between the data and the limit (the dirty header says
// where).
uint64_t next_log_start(const IsamStream *h) {
    uint64_t start = log_start(h->checkpoint_eod);
    uint64_t limit = io::writable_end(h->data);
    if (start + kLogLimit <= limit || limit <= h->checkpoint_eod) return start;
    return std::min(start, (h->checkpoint_eod + (limit - h->checkpoint_eod) / 2) / 8 * 8);
}

// Starts the log of a clean file: the header that names it, then its first record, which
// changes nothing, both on the disk before the first change's record (nothing lies past eod
// unless the header names it; a log counts only once its first record is there). The header stays
// clear of the dirty mark (only a checkpoint sets it): readers go on reading the last checkpoint's
// state, and the writer's `writer` lock tells them that the log is live.
bool start_log(IsamFile *f) {
    IsamStream *h = f->stream;
    io::refresh_limit(h->data);  // the limit may have been lowered since the opening
    log_begin(&h->log, next_log_start(h));
    if (log_place(h).at == 0) return false;
    f->dirty = kDirtyMark;
    return write_header_as(f, h->data, 0, log_place(h), h->generation) &&
           log_append(h->data, &h->log, {f->nrec, f->freehead, f->eod}, ISAM_HEADER_SIZE, nullptr,
                      0, nullptr, 0) &&
           io::barrier(h->data);
}

// True when the log has room for a record of `bytes` bytes of frame, and the frames for
// one appended up to `frame_end` (0: none).
bool has_room(const IsamStream *h, uint32_t bytes, uint64_t frame_end) {
    uint64_t end = h->log.end + log_record_size(bytes);
    return end - h->log.start <= kLogLimit && end <= io::writable_end(h->data) &&
           frame_end <= h->log.start;
}

// Makes room for the record of a change: a checkpoint first where the log would pass its
// bound, or an appended frame would reach it (with a new log). ISAM_OKAY, the checkpoint's
// status, or ISAM_UNSPECIFIED when even a new log has no room.
uint16_t prepare(IsamFile *f, uint32_t bytes, uint64_t frame_end) {
    IsamStream *h = f->stream;
    if (h->failed) return ISAM_UNSPECIFIED;
    if (f->dirty == 0) {
        return hold_up(f, start_log(f)) && has_room(h, bytes, frame_end) ? ISAM_OKAY
                                                                         : ISAM_UNSPECIFIED;
    }
    if (has_room(h, bytes, frame_end)) return ISAM_OKAY;
    uint64_t old_eod = h->checkpoint_eod;
    h->checkpoint_eod = f->eod;  // where the next log goes follows from the new eod
    uint64_t next = next_log_start(h);
    h->checkpoint_eod = static_cast<uint32_t>(old_eod);
    uint16_t rolled = roll_log(f, next);
    if (rolled != ISAM_OKAY) return rolled;
    return has_room(h, bytes, frame_end) ? ISAM_OKAY : ISAM_UNSPECIFIED;
}

// Appends the change's record: `head` (0 or kFrameHead bytes) and `data` go to `offset`.
uint16_t log_change(IsamFile *f, const LogCounts &after, uint32_t offset, const uint8_t *head,
                    uint32_t head_size, const uint8_t *data, uint32_t size) {
    IsamStream *h = f->stream;
    uint64_t frame_end = uint64_t{offset} + head_size + size;
    uint16_t room = prepare(f, head_size + size, frame_end > f->eod ? frame_end : 0);
    if (room != ISAM_OKAY) return room;
    return hold_up(f, log_append(h->data, &h->log, after, offset, head, head_size, data, size))
               ? ISAM_OKAY
               : ISAM_UNSPECIFIED;
}

}  // namespace

bool read_head(IsamFile *f, uint64_t offset, FrameHead *out) {
    return f->stream->pending.read_head(f->stream->data, offset, out);
}

bool read_live(IsamFile *f, uint32_t offset, FrameHead *out) {
    return read_head(f, offset, out) && out->live();
}

uint16_t read_record(IsamFile *f, uint32_t record, uint8_t *buf, uint16_t size, uint16_t *length) {
    IsamStream *h = f->stream;
    if (h->failed) return ISAM_UNSPECIFIED;
    uint32_t held = 0;
    const uint8_t *changed = h->pending.held_data(record, &held);
    if (changed) {
        *length = static_cast<uint16_t>(held);
        if (held > size) return ISAM_RECORD_TOO_LONG;
        std::memcpy(buf, changed, held);
        return ISAM_OKAY;
    }
    uint64_t length_at = uint64_t{record} + kDatalenAt;
    uint8_t *word = h->scratch;
    size_t got = kWordSize;
    if (io::mapped(h->data, length_at, kWordSize)) {
        io::read_at(h->data, length_at, word, kWordSize);
    } else {
        // One read brings the length word and, usually, the whole record behind it.
        size_t want = kWordSize + std::min<size_t>(size, IsamStream::kScratchSize - kWordSize);
        got = io::read_at(h->data, length_at, word, want);
        if (got < kWordSize) io::raise_error(h->data);  // the length word lies past the end
    }
    if (!hold_up(f, true)) return ISAM_UNSPECIFIED;
    *length = static_cast<uint16_t>(decode_fixed32(word));
    if (*length > size) return ISAM_RECORD_TOO_LONG;
    if (kWordSize + *length <= got) {
        std::memcpy(buf, word + kWordSize, *length);
        return ISAM_OKAY;
    }
    return read_data(f, buf, record, *length) ? ISAM_OKAY : ISAM_UNSPECIFIED;
}

bool read_data(IsamFile *f, uint8_t *buf, uint32_t record, uint16_t length) {
    IsamStream *h = f->stream;
    return hold_up(f, h->pending.read_data(h->data, record, buf, length));
}

uint16_t put_record(IsamFile *f, uint32_t record, const uint8_t *data, uint16_t size,
                    const LogCounts &after) {
    uint8_t head[kFrameHead];
    encode_frame_head(ISAM_LIVE, size, head);
    uint16_t logged = log_change(f, after, record, head, kFrameHead, data, size);
    if (logged == ISAM_OKAY) f->stream->pending.set_frame(record, ISAM_LIVE, data, size);
    return logged;
}

uint16_t put_free(IsamFile *f, uint32_t record, uint32_t next_free, const LogCounts &after) {
    uint8_t link[kWordSize];
    encode_fixed32(link, next_free);
    uint16_t logged = log_change(f, after, record, nullptr, 0, link, kWordSize);
    if (logged == ISAM_OKAY) f->stream->pending.set_link(record, next_free);
    return logged;
}

uint16_t put_data(IsamFile *f, uint32_t record, const uint8_t *data, uint16_t size,
                  const LogCounts &after) {
    // The data length word goes with the data, so that the record tells itself from a
    // whole frame (pending.h).
    uint8_t length[kWordSize];
    encode_fixed32(length, size);
    uint16_t logged = log_change(f, after, record + kDatalenAt, length, kWordSize, data, size);
    if (logged == ISAM_OKAY) f->stream->pending.set_data(record, data, size);
    return logged;
}

}  // namespace isam
