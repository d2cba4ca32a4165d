// SPDX-License-Identifier: MIT
#include "isam/view.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "isam/coding.h"
#include "isam/compare.h"
#include "isam/handle.h"
#include "isam/header.h"
#include "isam/index_file.h"
#include "isam/locks.h"
#include "isam/log.h"
#include "isam/memory.h"
#include "isam/search.h"
#include "isam/status.h"

namespace isam {
namespace {

// The header's fields that tell a checkpoint: the counts, the mark, and the generation,
// which every checkpoint made while another handle has the file open changes. (The log's
// place and salt change when a writer begins, and a header write of another handle changes
// the positions and the name: none of them changes what a reader reads.)
bool same_state(const uint8_t *a, const uint8_t *b) {
    // Bytes 30 to 47 (reclen to nkeys) as words, then the generation: a read call makes two
    // of these comparisons.
    auto word = [](const uint8_t *p, int at, auto type) {
        decltype(type) w;
        std::memcpy(&w, p + at, sizeof w);
        return w;
    };
    constexpr int kCounts = header_at::reclen;
    static_assert(header_at::keys - kCounts == 18);
    return word(a, kCounts, uint64_t{}) == word(b, kCounts, uint64_t{}) &&
           word(a, kCounts + 8, uint64_t{}) == word(b, kCounts + 8, uint64_t{}) &&
           word(a, kCounts + 16, uint16_t{}) == word(b, kCounts + 16, uint16_t{}) &&
           word(a, kGenerationAt, uint32_t{}) == word(b, kGenerationAt, uint32_t{});
}

// The header as the map shows it, or as read into `buf`; null when it cannot be read.
const uint8_t *header_now(io::File *data, uint8_t *buf) {
    if (const uint8_t *view = io::map_view(data, 0, ISAM_HEADER_SIZE)) return view;
    return io::read_exact(data, 0, buf, ISAM_HEADER_SIZE) ? buf : nullptr;
}

void note(IsamFile *f, const uint8_t *image) {
    IsamStream *h = f->stream;
    std::memcpy(h->view.header, image, ISAM_HEADER_SIZE);
    h->generation = generation_of(image);
}

// Where key k of the handle, which stood at `pos` among the old entries, stands among the
// new ones of `fresh`: on the same entry; where that entry is gone, on the last entry not
// above its key, so that the next record read is the first one above it.
uint16_t place_again(const IsamFile *f, const IsamFile &fresh, int k) {
    const IsamKey &old = f->keys[k];
    const IsamKey &now = fresh.keys[k];
    if (old.pos >= f->nrec) return fresh.nrec;
    const uint8_t *was = entry(old, old.pos);
    // Most often the entry has not moved (the index need not even be in order).
    if (old.pos < fresh.nrec && std::memcmp(was, entry(now, old.pos), entry_size(old)) == 0) {
        return old.pos;
    }
    Compare compare = compare_of(now);
    uint16_t pos = 0;
    if (search(now.index, was, now.klen, fresh.nrec, compare, entry_record(old, old.pos), &pos)) {
        return pos;
    }
    uint16_t lo = 0, hi = fresh.nrec;  // the first entry above the key
    while (lo < hi) {
        uint16_t mid = static_cast<uint16_t>(lo + (hi - lo) / 2);
        if (compare(was, entry(now, mid), now.klen) < 0) {
            hi = mid;
        } else {
            lo = static_cast<uint16_t>(mid + 1);
        }
    }
    return lo > 0 ? static_cast<uint16_t>(lo - 1) : 0;
}

// The layout that a checkpoint never changes.
bool same_layout(const IsamFile &a, const IsamFile &b) {
    if (a.reclen != b.reclen || a.maxrec != b.maxrec || a.nkeys != b.nkeys) return false;
    for (int k = 0; k < a.nkeys; ++k) {
        const IsamKey &x = a.keys[k], &y = b.keys[k];
        if (x.ktype != y.ktype || x.koffset != y.koffset || x.klen != y.klen) return false;
    }
    return true;
}

// Loads the header's counts from `image` (the header as it stands) and the index into the
// handle.
uint16_t reload(IsamFile *f, const uint8_t *image) {
    io::File *data = data_of(f);
    IsamFile fresh{};
    decode_header(image, &fresh);
    if (!has_magic(&fresh)) return ISAM_UNSPECIFIED;
    if (fresh.dirty != 0) return ISAM_FILE_DIRTY;
    if (!header_is_sound(&fresh) || !same_layout(*f, fresh)) return ISAM_UNSPECIFIED;
    std::memcpy(fresh.name, f->name, sizeof fresh.name);
    if (!load_index(&fresh, data)) return ISAM_UNSPECIFIED;
    for (int k = 0; k < f->nkeys; ++k) {
        fresh.keys[k].pos = place_again(f, fresh, k);
        fresh.keys[k].curlen = f->keys[k].curlen;
    }
    drop_index(f);
    f->nrec = fresh.nrec;
    f->freehead = fresh.freehead;
    f->eod = fresh.eod;
    for (int k = 0; k < f->nkeys; ++k) {
        f->keys[k].index = fresh.keys[k].index;
        f->keys[k].pos = fresh.keys[k].pos;
    }
    IsamStream *h = f->stream;
    h->checkpoint_eod = f->eod;
    h->frames_checked = false;  // other entries now
    io::map(data, f->eod);
    return ISAM_OKAY;
}

// The positions and lengths of the keys that a read may move (one, or every key), put
// back when the read is done again.
struct Positions {
    int from, to;
    uint16_t pos[ISAM_MAX_KEYS], curlen[ISAM_MAX_KEYS];
    Positions(const IsamFile *f, int moves)
        : from(moves == kEveryKey ? 0 : moves), to(moves == kEveryKey ? ISAM_MAX_KEYS : moves + 1) {
        for (int k = from; k < to; ++k) {
            pos[k] = f->keys[k].pos;
            curlen[k] = f->keys[k].curlen;
        }
    }
    void restore(IsamFile *f) const {
        for (int k = from; k < to; ++k) {
            f->keys[k].pos = pos[k];
            f->keys[k].curlen = curlen[k];
        }
    }
};

}  // namespace

bool note_view(IsamFile *f) {
    uint8_t buf[ISAM_HEADER_SIZE];
    const uint8_t *image = header_now(data_of(f), buf);
    if (!image) return false;
    note(f, image);
    return true;
}

uint16_t catch_up(IsamFile *f) {
    io::File *data = data_of(f);
    uint8_t image[ISAM_HEADER_SIZE];
    if (!io::read_exact(data, 0, image, sizeof image)) return ISAM_UNSPECIFIED;
    if (decode_fixed16(image + header_at::dirty) != 0) return ISAM_FILE_DIRTY;
    if (!same_state(f->stream->view.header, image)) {
        uint16_t status = reload(f, image);
        if (status != ISAM_OKAY) return status;
    }
    note(f, image);
    return ISAM_OKAY;
}

uint16_t read_call_with(IsamFile *f, int moves, uint16_t (*call)(void *context), void *context) {
    auto read = [call, context] { return call(context); };
    IsamStream *h = f->stream;
    if (h->failed) return ISAM_UNSPECIFIED;  // its entries and the frames may disagree
    if (h->writer) return read();            // nothing but this handle changes the file
    io::File *data = h->data;
    const uint8_t *seen = io::map_view(data, 0, ISAM_HEADER_SIZE);
    if (seen && same_state(seen, h->view.header)) {
        Positions before(f, moves);
        uint16_t status = read();
        // What the read saw was there before the header changes again (a checkpoint marks
        // it before it writes anything else): the header is looked at again only after
        // every load of the read. (The checkpoint's writes reach the page cache in order:
        // each takes the page's lock, a full barrier.)
        std::atomic_thread_fence(std::memory_order_acquire);
        if (same_state(seen, h->view.header)) return status;
        before.restore(f);
    }
    io::Deadline deadline(std::max(h->wait_ms, locks::kCheckpointWaitMs));
    locks::Got got = locks::enter_read(data, deadline);
    if (got == locks::Got::busy) return in_use(ISAM_UNSPECIFIED);
    // A failed call of the seam fails the handle, as a failed read does.
    if (got != locks::Got::ok) return hold_up(f, false), ISAM_UNSPECIFIED;
    uint16_t status = catch_up(f);
    if (status == ISAM_UNSPECIFIED) hold_up(f, false);
    if (status == ISAM_OKAY) status = read();
    locks::leave_read(data);
    return status;
}

uint16_t log_status(io::File *data) {
    IsamFile header{};
    LogPlace log;
    if (!read_header(data, &header, &log)) return ISAM_UNSPECIFIED;
    return log_status(data, header, log);
}

uint16_t log_status(io::File *data, const IsamFile &header, const LogPlace &log) {
    if (!names_log(header, log) || locks::writer_alive(data)) return ISAM_OKAY;
    long records = read_log(data, log.at, log.salt, [](const LogRecord &) {});
    if (records < 0) return ISAM_UNSPECIFIED;
    return records > 0 ? ISAM_FILE_DIRTY : ISAM_OKAY;
}

}  // namespace isam
