// SPDX-License-Identifier: MIT
// Frames, the data file's records in their length frames (docs/file-format.md, section 4):
// the one decoder of a frame's head, and the one walk over the frames that tile the data.
#pragma once

#include <cstdint>
#include <functional>

#include "isam/format.h"
#include "isam/io.h"
#include "isam/isam.h"

namespace isam {

// The head of the frame at `offset`: its link word (ISAM_LIVE for a live frame, else the
// next free frame, 0 for none) and its data length.
struct FrameHead {
    uint32_t offset = 0;
    uint32_t link = 0;
    uint32_t datalen = 0;
    bool live() const { return link == ISAM_LIVE; }
    // Where the next frame starts.
    uint64_t end() const { return uint64_t{offset} + kFrameHead + datalen; }
};

// Decodes the kFrameHead bytes of the head of the frame at `offset`.
FrameHead decode_frame_head(uint32_t offset, const uint8_t *bytes);
// Encodes a frame's head into kFrameHead bytes.
void encode_frame_head(uint32_t link, uint32_t datalen, uint8_t *bytes);
// Reads the head of the frame at `offset`; false when it cannot be read whole.
bool read_frame_head(io::File *data, uint64_t offset, FrameHead *out);
// Reads the head of the frame at `offset` and tells whether it is live; false also when it
// cannot be read. Delete and update write only into a frame they have read back so.
bool read_live_frame(io::File *data, uint32_t offset, FrameHead *out);

// Why a walk over the frames ended.
enum class WalkEnd {
    done,        // the frames tile the range exactly
    cut,         // the data file ends before the head of the next frame does
    past_end,    // a frame runs past the end of the range
    past_file,   // a frame's data runs past the end of the data file
    unreadable,  // a read failed
    stopped,     // the visitor asked to stop
};
struct Walk {
    WalkEnd end = WalkEnd::done;
    uint64_t at = ISAM_HEADER_SIZE;  // where the frame it ended at starts (or the range's end)
    FrameHead head;                  // that frame's head, where it was read
};
// Walks the frames of `data` (a file of `file_size` bytes) from the end of the header to
// `end`, handing each one to `visit` in file order; `visit` returns false to stop.
Walk walk_frames(io::File *data, uint64_t file_size, uint64_t end,
                 const std::function<bool(const FrameHead &)> &visit);
// The same with the frames' heads read by `read_head` (the frames as changes leave them).
using HeadReader = std::function<bool(uint64_t offset, FrameHead *out)>;
Walk walk_frames(const HeadReader &read_head, uint64_t file_size, uint64_t end,
                 const std::function<bool(const FrameHead &)> &visit);

}  // namespace isam
