// SPDX-License-Identifier: MIT
#include "isam/frames.h"

#include "isam/coding.h"

namespace isam {

// The offset is not among the encoded bytes, so the caller must pass the position it read them
// from; end() relies on it.
FrameHead decode_frame_head(uint32_t offset, const uint8_t *bytes) {
    return {offset, decode_fixed32(bytes), decode_fixed32(bytes + kDatalenAt)};
}

void encode_frame_head(uint32_t link, uint32_t datalen, uint8_t *bytes) {
    encode_fixed32(bytes, link);
    encode_fixed32(bytes + kDatalenAt, datalen);
}

bool read_frame_head(io::File *data, uint64_t offset, FrameHead *out) {
    uint8_t bytes[kFrameHead];
    // The range test comes first because the offset is narrowed to 32 bits below; a larger one
    // would wrap and label the head with a wrong position.
    if (offset > UINT32_MAX || !io::read_exact(data, offset, bytes, sizeof bytes)) return false;
    *out = decode_frame_head(static_cast<uint32_t>(offset), bytes);
    return true;
}

bool read_live_frame(io::File *data, uint32_t offset, FrameHead *out) {
    return read_frame_head(data, offset, out) && out->live();
}

Walk walk_frames(io::File *data, uint64_t file_size, uint64_t end,
                 const std::function<bool(const FrameHead &)> &visit) {
    return walk_frames(
        [data](uint64_t offset, FrameHead *out) { return read_frame_head(data, offset, out); },
        file_size, end, visit);
}

Walk walk_frames(const HeadReader &read_head, uint64_t file_size, uint64_t end,
                 const std::function<bool(const FrameHead &)> &visit) {
    Walk w;
    while (w.at < end) {
        if (w.at + kFrameHead > file_size) {
            w.end = WalkEnd::cut;
            return w;
        }
        if (!read_head(w.at, &w.head)) {
            w.end = WalkEnd::unreadable;
            return w;
        }
        // The range's end is tested before the file's, so a frame that runs past both is reported
        // as past_end.
        if (w.head.end() > end) {
            w.end = WalkEnd::past_end;
            return w;
        }
        if (w.head.end() > file_size) {
            w.end = WalkEnd::past_file;
            return w;
        }
        // The position moves on only after the visit, so a stopped walk still names the frame the
        // visitor refused.
        if (!visit(w.head)) {
            w.end = WalkEnd::stopped;
            return w;
        }
        // Each step covers at least kFrameHead bytes, so the walk advances even over a frame with
        // datalen 0.
        w.at = w.head.end();
    }
    return w;
}

}  // namespace isam
