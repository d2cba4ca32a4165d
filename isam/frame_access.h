// SPDX-License-Identifier: MIT
// The frames of an open handle's file, as its changes leave them: every read and every
// change of a frame goes through here. Between two checkpoints the frames in the file stay
// as the last checkpoint left them; each change is one record appended to the log past the
// data (one write call, no sync) and is held in memory until the next checkpoint writes it
// into the frames (checkpoint.h).
#pragma once

#include <cstdint>

#include "isam/frames.h"
#include "isam/isam.h"
#include "isam/log.h"

namespace isam {

// The head of the frame at `offset`; false when it cannot be read whole.
bool read_head(IsamFile *f, uint64_t offset, FrameHead *out);
// The head of the frame at `offset`, which must be live; false also when it is not.
bool read_live(IsamFile *f, uint32_t offset, FrameHead *out);
// The record of the live frame at `record`, as the changes since the last checkpoint left
// it, into buf: ISAM_OKAY, ISAM_RECORD_TOO_LONG when it is longer than `size` (buf is left
// as it was), ISAM_UNSPECIFIED when a read failed, which fails the handle. `length` gets
// the record's length in the first two cases.
uint16_t read_record(IsamFile *f, uint32_t record, uint8_t *buf, uint16_t size, uint16_t *length);
// `length` bytes of the data of the frame at `record`; false on a failed read, which fails
// the handle.
bool read_data(IsamFile *f, uint8_t *buf, uint32_t record, uint16_t length);

// The changes, each with the header's counts as they stand after it. Before the first
// change since the last checkpoint the header on the disk names the log (and is synced);
// a change that the log's bound or its room for appended frames cannot take is preceded
// by a checkpoint. Each returns ISAM_OKAY; in_use(ISAM_UNSPECIFIED) when that checkpoint
// could not keep another handle's read call out in time (nothing changed, the handle
// goes on); ISAM_UNSPECIFIED when the handle has failed or a write failed: nothing changed
// then, and the handle has failed for good.
//
// A new record of `size` bytes in the frame at `record`, live.
uint16_t put_record(IsamFile *f, uint32_t record, const uint8_t *data, uint16_t size,
                    const LogCounts &after);
// The frame at `record` freed: its link word becomes `next_free`.
uint16_t put_free(IsamFile *f, uint32_t record, uint32_t next_free, const LogCounts &after);
// The data of the live frame at `record` rewritten in place, of its length.
uint16_t put_data(IsamFile *f, uint32_t record, const uint8_t *data, uint16_t size,
                  const LogCounts &after);

}  // namespace isam
