// SPDX-License-Identifier: MIT
// The check, before a handle's first change, that every index entry names a live frame:
// the frames tile the data from the end of the header to eod, and an entry must point at
// the start of a live one, never into a record whose bytes merely look like a frame head. A data
// file cut short before eod keeps opening as it always did: entries into the part that is missing
// are left for the reads, which fail there, and for the writes, which read a frame's head back
// before they write.
#include "isam/frame_starts.h"

#include <algorithm>
#include <cstdlib>

#include "isam/format.h"
#include "isam/frames.h"
#include "isam/handle.h"
#include "isam/io.h"
#include "isam/search.h"

namespace isam {
namespace {

// The offsets of the live frames, in file order, and for each the last key that named it.
struct LiveFrames {
    uint32_t *starts = nullptr;
    uint8_t *named_by = nullptr;  // key number + 1
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint64_t missing_from = UINT64_MAX;  // where the data file ends before eod

    explicit LiveFrames(uint32_t most) : capacity(most) {
        starts = static_cast<uint32_t *>(std::malloc(sizeof *starts * (most ? most : 1)));
        named_by = static_cast<uint8_t *>(std::calloc(most ? most : 1, 1));
    }
    ~LiveFrames() {
        std::free(starts);
        std::free(named_by);
    }
    LiveFrames(const LiveFrames &) = delete;
    LiveFrames &operator=(const LiveFrames &) = delete;
};

// Walks the frames from the header to eod; false when they do not tile that range, or
// more frames are live than the file may hold records.
bool walk(IsamFile *f, LiveFrames &live) {
    isam::io::File *data = isam::data_of(f);
    uint64_t size = 0;
    if (!isam::io::length(data, &size)) return false;
    isam::Walk w = isam::walk_frames(data, size, f->eod, [&live](const isam::FrameHead &frame) {
        if (!frame.live()) return true;
        if (live.count == live.capacity) return false;
        live.starts[live.count++] = frame.offset;
        return true;
    });
    if (w.end == isam::WalkEnd::cut || w.end == isam::WalkEnd::past_file) {
        live.missing_from = w.at;
        return true;
    }
    return w.end == isam::WalkEnd::done;
}

// Every entry of every key names a live frame, and no key names one twice.
bool entries_match(const IsamFile *f, LiveFrames &live) {
    const uint32_t *begin = live.starts;
    const uint32_t *end = begin + live.count;
    for (int k = 0; k < f->nkeys; ++k) {
        const IsamKey &key = f->keys[k];
        for (uint16_t i = 0; i < f->nrec; ++i) {
            uint32_t record = isam::entry_record(key, i);
            bool in_missing_part =
                record >= live.missing_from && uint64_t{record} + isam::kFrameHead <= f->eod;
            if (in_missing_part) continue;
            const uint32_t *at = std::lower_bound(begin, end, record);
            if (at == end || *at != record) return false;
            uint8_t &named = live.named_by[at - begin];
            if (named == k + 1) return false;
            named = static_cast<uint8_t>(k + 1);
        }
    }
    return true;
}

}  // namespace

bool entries_name_live_frames(IsamFile *f) {
    if (f->nrec == 0 || f->nkeys == 0) return true;
    LiveFrames live(f->maxrec);
    return live.starts && live.named_by && walk(f, live) && entries_match(f, live);
}

}  // namespace isam
