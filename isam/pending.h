// SPDX-License-Identifier: MIT
// The changes of the frames since the last checkpoint, held in memory over the frames as
// that checkpoint left them in the data file: reads see the frames as the changes leave
// them, and a checkpoint writes them into the file in a few large writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "isam/format.h"
#include "isam/frames.h"
#include "isam/io.h"

namespace isam {

class PendingFrames {
   public:
    bool empty() const { return frames_.empty(); }
    void clear();

    // A new record in the frame at `record`: link word, data length and data, whole.
    void set_frame(uint32_t record, uint32_t link, const uint8_t *data, uint32_t size);
    // The frame's link word alone (a delete).
    void set_link(uint32_t record, uint32_t link);
    // The frame's data, of its length (an update in place).
    void set_data(uint32_t record, const uint8_t *data, uint32_t size);

    // A change as the log records it: `size` bytes that go to `offset` of the data file,
    // a whole frame (its first word ISAM_LIVE), a link word (4 bytes), or a data length
    // word and data (the word tells the length). False for bytes that are none of these.
    bool apply(uint32_t offset, const uint8_t *bytes, uint32_t size);

    // The head of the frame at `offset` as the changes leave it; false when it cannot be
    // read whole from the file.
    bool read_head(io::File *data, uint64_t offset, FrameHead *out) const;
    // `size` bytes of the data of the frame at `record`; false when a read failed.
    bool read_data(io::File *data, uint32_t record, uint8_t *buf, uint32_t size) const;
    // The data of the frame at `record` when a change holds it whole; else null.
    const uint8_t *held_data(uint32_t record, uint32_t *size) const;

    // Writes every change into `file`, which holds the frames as the last checkpoint left
    // them: changed byte ranges close to each other go out in one write, with the bytes
    // between them as they are. False when a read or write failed.
    bool write_into(io::File *file) const;

   private:
    struct Frame {
        bool has_link = false, has_body = false;
        uint32_t link = 0;
        uint8_t link_bytes[kWordSize] = {};  // the link word as the file holds it
        std::vector<uint8_t> body;           // the data length word, then the data
    };
    Frame &at(uint32_t record);
    void set_body(Frame &f, const uint8_t *data, uint32_t size);
    std::map<uint32_t, Frame> frames_;
};

}  // namespace isam
