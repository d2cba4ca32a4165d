// SPDX-License-Identifier: MIT
// Loading and saving the index file: every key's entry array, one after the other.
#include "isam/index_file.h"

#include <string>

#include "isam/format.h"
#include "isam/header.h"
#include "isam/io.h"
#include "isam/memory.h"
#include "isam/search.h"

namespace isam {

namespace {

void release_blocks(IsamFile *f, int count) {
    for (int k = 0; k < count; ++k) {
        free_block(f->keys[k].index);
        f->keys[k].index = nullptr;
    }
}

// Opens the index file beside the data file `data`.
io::File *open_index(const io::File *data, io::Mode mode, io::Why *why) {
    std::string name = io::sibling(data, "idx", why);
    return name.empty() ? nullptr : io::open(io::folder_of(data), name, mode, why);
}

// True when every entry of the key names an offset where a frame may start: from the end
// of the header to the end of the data. (Whether one does start there is checked before
// the handle's first change: see entries_name_live_frames.)
bool offsets_inside(const IsamFile *f, const IsamKey &key) {
    for (uint16_t i = 0; i < f->nrec; ++i) {
        uint32_t record = entry_record(key, i);
        if (record < ISAM_HEADER_SIZE || uint64_t{record} + kFrameHead > f->eod) return false;
    }
    return true;
}

}  // namespace

bool load_index(IsamFile *f, const io::File *data, io::Why *why) {
    io::File *in = open_index(data, io::Mode::read, why);
    if (!in) return false;
    uint64_t offset = 0;
    for (int k = 0; k < f->nkeys; ++k) {
        IsamKey &key = f->keys[k];
        auto *block = static_cast<uint8_t *>(alloc_block(index_block_size(f, k)));
        size_t used = static_cast<size_t>(f->nrec) * entry_size(key);
        key.index = block;
        if (!block || (used && io::read_at(in, offset, block, used) != used) ||
            !offsets_inside(f, key)) {
            release_blocks(f, k + 1);
            io::close(in);
            return false;
        }
        offset += used;
        key.pos = 0;
        key.curlen = 0;
    }
    io::close(in);  // read only: nothing to lose when closing fails
    return true;
}

bool write_index(const IsamFile *f, const io::File *named_by) {
    std::string name = io::sibling(named_by, "idx");
    if (name.empty()) return false;
    io::Folder dir = io::folder_of(named_by);
    io::Entry there = io::entry(dir, name);
    if (there == io::Entry::unknown) return false;
    bool made = there == io::Entry::missing;
    // Written over the old index rather than after cutting it to nothing: the file keeps its
    // blocks, so its sync writes the entries alone, with no blocks to free and find again.
    // The mark on the disk says dirty meanwhile, so a torn mix of both indexes means nothing.
    io::Owned out(io::open(dir, name, io::Mode::create_or_open));
    if (!out) return false;
    if (io::skips_syncs(named_by)) io::skip_syncs(out.get());
    uint64_t offset = 0;
    for (int k = 0; k < f->nkeys; ++k) {
        size_t used = static_cast<size_t>(f->nrec) * entry_size(f->keys[k]);
        if (used == 0) continue;
        io::Piece piece{f->keys[k].index, used};
        if (!io::write_at(out.get(), offset, &piece, 1)) return false;
        offset += used;
    }
    if (io::kept_length(out.get()) != offset && !io::truncate(out.get(), offset)) return false;
    if (!io::barrier(out.get()) || (made && !io::folder_barrier(out.get(), dir, name))) {
        return false;
    }
    return out.close_now();
}

bool save_index(IsamFile *f, io::File *data, const io::File *named_by) {
    if (f->dirty == 0) return true;
    // After a stream error the frames may no longer match the entries (a write may have
    // reached the file or not): the file stays marked dirty, for reorganization to rebuild.
    if (io::error(data)) return false;
    // The index must never describe frames that a power loss could still take back.
    if (!io::barrier(data) || !write_index(f, named_by)) return false;
    uint16_t mark = f->dirty;
    f->dirty = 0;
    // The header on disk already holds every field that opening reads as it is now: only
    // the mark and fields kept in memory alone change, so a torn write of it leaves the file
    // marked dirty or as it was.
    if (write_header(f, data) && io::barrier(data)) return true;
    f->dirty = mark;  // the header on disk may still carry the mark
    return false;
}

void drop_index(IsamFile *f) {
    release_blocks(f, f->nkeys);
}

}  // namespace isam
