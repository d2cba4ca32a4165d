// SPDX-License-Identifier: MIT
#include "isam/frame_access.h"

#include "isam/checkpoint.h"
#include "isam/coding.h"
#include "isam/format.h"
#include "isam/handle.h"
#include "isam/header.h"
#include "isam/io.h"

namespace isam {
namespace {

uint32_t log_field(uint64_t start) {
    return start <= UINT32_MAX ? static_cast<uint32_t>(start) : 0;
}

// Marks a clean file dirty on the disk before its log's first record, and starts the log.
bool mark_dirty(IsamFile *f) {
    IsamStream *h = f->stream;
    io::refresh_limit(h->data);  // the limit may have been lowered since the opening
    log_begin(&h->log, log_start(h->checkpoint_eod));
    f->dirty = kDirtyMark;
    return write_header(f, h->data, log_field(h->log.start)) && io::barrier(h->data);
}

// Makes room for a record of `bytes` bytes of frame in the log, and for a frame appended up
// to `frame_end`: a checkpoint first where the log would pass its bound, or the frame
// would reach the log.
bool prepare(IsamFile *f, uint32_t bytes, uint64_t frame_end) {
    IsamStream *h = f->stream;
    if (h->failed) return false;
    if (f->dirty != 0 && h->log.open) {
        bool full = h->log.end - h->log.start + log_record_size(bytes) > kLogLimit ||
                    frame_end > h->log.start;
        if (full && !checkpoint(f, h->data)) return false;
    }
    if (f->dirty == 0 && !hold_up(f, mark_dirty(f))) return false;
    return true;
}

// Appends the change's record: `head` (0 or kFrameHead bytes) and `data` go to `offset`.
bool log_change(IsamFile *f, const LogCounts &after, uint32_t offset, const uint8_t *head,
                uint32_t head_size, const uint8_t *data, uint32_t size) {
    IsamStream *h = f->stream;
    uint64_t frame_end = uint64_t{offset} + head_size + size;
    if (!prepare(f, head_size + size, frame_end > f->eod ? frame_end : 0)) return false;
    return hold_up(f, log_append(h->data, &h->log, after, offset, head, head_size, data, size));
}

}  // namespace

bool read_head(IsamFile *f, uint64_t offset, FrameHead *out) {
    return f->stream->pending.read_head(f->stream->data, offset, out);
}

bool read_live(IsamFile *f, uint32_t offset, FrameHead *out) {
    return read_head(f, offset, out) && out->live();
}

bool read_data(IsamFile *f, uint8_t *buf, uint32_t record, uint16_t length) {
    IsamStream *h = f->stream;
    return hold_up(f, h->pending.read_data(h->data, record, buf, length));
}

bool put_record(IsamFile *f, uint32_t record, const uint8_t *data, uint16_t size,
                const LogCounts &after) {
    uint8_t head[kFrameHead];
    encode_frame_head(ISAM_LIVE, size, head);
    if (!log_change(f, after, record, head, kFrameHead, data, size)) return false;
    f->stream->pending.set_frame(record, ISAM_LIVE, data, size);
    return true;
}

bool put_free(IsamFile *f, uint32_t record, uint32_t next_free, const LogCounts &after) {
    uint8_t link[kWordSize];
    encode_fixed32(link, next_free);
    if (!log_change(f, after, record, nullptr, 0, link, kWordSize)) return false;
    f->stream->pending.set_link(record, next_free);
    return true;
}

bool put_data(IsamFile *f, uint32_t record, const uint8_t *data, uint16_t size,
              const LogCounts &after) {
    if (!log_change(f, after, record + kFrameHead, nullptr, 0, data, size)) return false;
    f->stream->pending.set_data(record, data, size);
    return true;
}

}  // namespace isam
