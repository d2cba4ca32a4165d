// SPDX-License-Identifier: MIT
#include "isam/pending.h"

#include <algorithm>
#include <cstring>

#include "isam/coding.h"
#include "isam/format.h"

namespace isam {
namespace {

// Changed ranges closer than this go out in one write with the bytes between them: the
// disk writes whole pages anyway, and a write call costs more than copying a few pages.
constexpr uint64_t kMergeGap = 8 * 1024;
// The largest write a checkpoint makes.
constexpr uint64_t kMostWritten = 1 << 20;

// One range of changed bytes of the file.
struct Range {
    // Where the range's first byte goes in the file: the link word if there is one, else the data
    // length word.
    uint64_t offset;
    const uint8_t *link;  // the link word, or null
    const std::vector<uint8_t> *body;
    uint64_t end() const { return offset + (link ? kWordSize : 0) + (body ? body->size() : 0); }
};

// Writes [from, to) of `file`: the changed ranges of `ranges`, the bytes between them as
// they stand.
bool write_run(io::File *file, uint64_t from, uint64_t to, const std::vector<Range> &ranges,
               std::vector<uint8_t> &buffer) {
    buffer.resize(to - from);
    uint64_t at = from;
    for (const Range &r : ranges) {
        // Only a gap is read from the file; `at` starts at `from`, so the first range needs no
        // read.
        if (r.offset > at &&
            !io::read_exact(file, at, buffer.data() + (at - from), r.offset - at)) {
            return false;
        }
        uint8_t *out = buffer.data() + (r.offset - from);
        if (r.link) {
            std::memcpy(out, r.link, kWordSize);
            out += kWordSize;
        }
        if (r.body) std::memcpy(out, r.body->data(), r.body->size());
        at = r.end();
    }
    io::Piece piece{buffer.data(), buffer.size()};
    return io::write_at(file, from, &piece, 1);
}

}  // namespace

void PendingFrames::clear() {
    frames_.clear();
}

PendingFrames::Frame &PendingFrames::at(uint32_t record) {
    return frames_[record];
}

// Replaces whatever was held for this frame, link and data alike.
void PendingFrames::set_frame(uint32_t record, uint32_t link, const uint8_t *data, uint32_t size) {
    Frame &f = at(record);
    f.has_link = true;
    f.link = link;
    encode_fixed32(f.link_bytes, link);
    set_body(f, data, size);
}

// Data already held for the frame stays, so an update followed by a delete writes both.
void PendingFrames::set_link(uint32_t record, uint32_t link) {
    Frame &f = at(record);
    f.has_link = true;
    f.link = link;
    encode_fixed32(f.link_bytes, link);
}

void PendingFrames::set_data(uint32_t record, const uint8_t *data, uint32_t size) {
    set_body(at(record), data, size);
}

// The body begins with the length word so that it can be written out as it stands. `data` must not
// point into this same body (what held_data returns), because assign overwrites it before the
// copy.
void PendingFrames::set_body(Frame &f, const uint8_t *data, uint32_t size) {
    f.has_body = true;
    uint8_t length[kWordSize];
    encode_fixed32(length, size);
    f.body.assign(length, length + kWordSize);
    f.body.insert(f.body.end(), data, data + size);
}

// Tells the three forms apart by size, then by the first word. With 10 bytes of data, a whole
// frame has kFrameHead + 10 bytes and 10 in its length word; a data change has kWordSize + 10
// bytes and begins with 10.
bool PendingFrames::apply(uint32_t offset, const uint8_t *bytes, uint32_t size) {
    if (size == kWordSize) {
        set_link(offset, decode_fixed32(bytes));
        return true;
    }
    // Keeps the second word's decoding inside `bytes`, and the subtraction from `offset` below
    // from wrapping.
    if (size < kFrameHead || offset < kDatalenAt) return false;
    uint32_t first = decode_fixed32(bytes);
    if (first == ISAM_LIVE && decode_fixed32(bytes + kDatalenAt) == size - kFrameHead) {
        set_frame(offset, ISAM_LIVE, bytes + kFrameHead, size - kFrameHead);
        return true;
    }
    if (first != size - kWordSize) return false;
    // The change starts at the length word, but frames_ is keyed by the frame's start.
    set_data(offset - kDatalenAt, bytes + kWordSize, size - kWordSize);
    return true;
}

bool PendingFrames::read_head(io::File *data, uint64_t offset, FrameHead *out) const {
    // A larger offset would be cut by the cast and could match another frame.
    auto it = offset <= UINT32_MAX ? frames_.find(static_cast<uint32_t>(offset)) : frames_.end();
    if (it == frames_.end()) return read_frame_head(data, offset, out);
    const Frame &f = it->second;
    // The file is read only for the half that no change holds; a frame held whole needs no bytes
    // there.
    if (!(f.has_link && f.has_body) && !read_frame_head(data, offset, out)) return false;
    out->offset = static_cast<uint32_t>(offset);
    if (f.has_link) out->link = f.link;
    if (f.has_body) out->datalen = decode_fixed32(f.body.data());
    return true;
}

bool PendingFrames::read_data(io::File *data, uint32_t record, uint8_t *buf, uint32_t size) const {
    uint32_t held = 0;
    const uint8_t *bytes = held_data(record, &held);
    if (!bytes) return io::read_exact(data, uint64_t{record} + kFrameHead, buf, size);
    // No fallback to the file, whose data is older than the held change.
    if (size > held) return false;
    std::memcpy(buf, bytes, size);
    return true;
}

// The pointer holds until the frame's data is next set or the changes are cleared. For a frame
// with only a link change, `size` is left untouched.
const uint8_t *PendingFrames::held_data(uint32_t record, uint32_t *size) const {
    auto it = frames_.find(record);
    if (it == frames_.end() || !it->second.has_body) return nullptr;
    *size = static_cast<uint32_t>(it->second.body.size() - kWordSize);
    return it->second.body.data() + kWordSize;
}

// The map yields frames in ascending offset, which lets neighbours be gathered into runs. The
// changes stay held afterwards; clear() drops them.
bool PendingFrames::write_into(io::File *file) const {
    std::vector<Range> run;
    std::vector<uint8_t> buffer;
    uint64_t from = 0, to = 0;
    for (const auto &[record, f] : frames_) {
        Range r{record, f.has_link ? f.link_bytes : nullptr, f.has_body ? &f.body : nullptr};
        if (!f.has_link) r.offset = uint64_t{record} + kDatalenAt;
        // With `to` at 10000, a range at 18192 still joins the run and one at 18193 starts
        // another. A single range is never split, whatever its size.
        if (!run.empty() && (r.offset > to + kMergeGap || r.end() - from > kMostWritten)) {
            if (!write_run(file, from, to, run, buffer)) return false;
            run.clear();
        }
        if (run.empty()) from = r.offset;
        run.push_back(r);
        to = std::max(to, r.end());
    }
    // The loop writes a run only when the next one starts, so the last is written here.
    return run.empty() || write_run(file, from, to, run, buffer);
}

}  // namespace isam
