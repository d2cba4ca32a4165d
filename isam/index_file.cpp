// Loading and saving the index file: every key's entry array, one after the other.
#include "isam/internal.h"

namespace {

void release_blocks(IsamFile *f, int count) {
    for (int k = 0; k < count; ++k) {
        isam_free(f->keys[k].index);
        f->keys[k].index = nullptr;
    }
}

}  // namespace

int isam_load_index(IsamFile *f) {
    char name[kIsamNameSize];
    isam_index_name(name, f);
    IsamStream *in = isam::io::open(name, isam::io::Mode::read);
    if (!in) return 0;
    uint64_t offset = 0;
    for (int k = 0; k < f->nkeys; ++k) {
        IsamKey &key = f->keys[k];
        auto *block = static_cast<uint8_t *>(isam_alloc(isam::index_block_size(f, k)));
        size_t used = static_cast<size_t>(f->nrec) * isam::entry_size(key);
        if (!block || (used && isam::io::read_at(in, offset, block, used) != used)) {
            isam_free(block);
            release_blocks(f, k);
            isam::io::close(in);
            return 0;
        }
        offset += used;
        key.index = block;
        key.pos = 0;
        key.curlen = 0;
    }
    isam::io::close(in);  // read only: nothing to lose when closing fails
    return 1;
}

int isam_save_index(IsamFile *f) {
    if (f->dirty == 0) return 1;
    // After a stream error the frames may no longer match the entries (a write may have
    // reached the file or not): the file stays marked dirty, for reorganization to rebuild.
    if (isam::io::error(f->stream)) return 0;
    char name[kIsamNameSize];
    isam_index_name(name, f);
    IsamStream *out = isam::io::open(name, isam::io::Mode::write);
    if (!out) return 0;
    uint64_t offset = 0;
    for (int k = 0; k < f->nkeys; ++k) {
        size_t used = static_cast<size_t>(f->nrec) * isam::entry_size(f->keys[k]);
        if (used == 0) continue;
        isam::io::Piece piece{f->keys[k].index, used};
        if (!isam::io::write_at(out, offset, &piece, 1)) {
            isam::io::close(out);
            return 0;
        }
        offset += used;
    }
    if (!isam::io::close(out)) return 0;
    f->dirty = 0;
    isam_write_header(f);
    return isam::io::error(f->stream) ? 0 : 1;
}

int isam_release_index(IsamFile *f) {
    int saved = isam_save_index(f);
    release_blocks(f, f->nkeys);
    return saved;
}
