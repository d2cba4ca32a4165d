// SPDX-License-Identifier: MIT
// The checkpoint's order is what a power loss at any moment relies on:
//   1. the log on the disk: every change since the last checkpoint can be done again;
//   2. the changes written into the frames, then on the disk;
//   3. the header's counts (nrec, freehead, eod), still marked dirty, written only now that
//      the frames they count are on the disk; then the index file, on the disk; then the
//      header on the disk;
//   4. the header with the mark cleared, on the disk: it differs from the one on the disk
//      only in the mark, so a torn write of it leaves the file dirty or clean and right;
//   5. the log cut off: the file ends at its eod, as the original programs leave it.
// Until 4, the file is dirty and reorganization replays the log onto the frames, whatever
// of 2 and 3 reached the disk: a replay writes the same bytes again.
//
// A checkpoint that the log's bound calls for keeps the file dirty: a file opens clean only
// with the records of a flush or close that reported 0. After 3 (without the index, which a
// dirty file's reader ignores) it writes the header once more, naming a new log of a new
// salt; the counts and the frames that header vouches for are on the disk already, so a torn
// write of it finds the old log (which a replay writes again), the new one, or none.
#include "isam/checkpoint.h"

#include "isam/format.h"
#include "isam/handle.h"
#include "isam/header.h"
#include "isam/index_file.h"
#include "isam/log.h"

namespace isam {
namespace {

// Steps 1 to 3: the log, the frames and the counts on the disk (with the index, `index`).
bool apply(IsamFile *f, io::File *through, bool index) {
    IsamStream *h = f->stream;
    return io::barrier(through) && h->pending.write_into(through) && io::barrier(through) &&
           write_header(f, through, log_place(h)) && (!index || write_index(f, through)) &&
           io::barrier(through);
}

// Cuts the log off, where this handle wrote one.
bool cut_log(IsamFile *f, io::File *through) {
    IsamStream *h = f->stream;
    if (!h->log.open) return true;
    if (io::known_end(through) > f->eod && !io::truncate(through, f->eod)) return false;
    h->log.open = false;
    return true;
}

}  // namespace

bool checkpoint(IsamFile *f, io::File *through) {
    IsamStream *h = f->stream;
    if (h->failed || io::error(through)) return false;
    if (f->dirty == 0) return cut_log(f, through);
    if (!apply(f, through, true)) return hold_up(f, false);
    f->dirty = 0;
    if (!write_header(f, through) || !io::barrier(through)) {
        f->dirty = kDirtyMark;  // the header on disk may still carry the mark
        return hold_up(f, false);
    }
    h->pending.clear();
    h->checkpoint_eod = f->eod;
    return cut_log(f, through);
}

bool roll_log(IsamFile *f, uint64_t next_start) {
    IsamStream *h = f->stream;
    io::File *data = h->data;
    if (h->failed) return false;
    if (!apply(f, data, false)) return hold_up(f, false);
    h->pending.clear();
    h->checkpoint_eod = f->eod;
    LogWriter next;
    log_begin(&next, next_start);
    LogWriter old = h->log;
    h->log = next;
    if (!write_header(f, data, log_place(h)) || !io::barrier(data)) {
        h->log = old;
        return hold_up(f, false);
    }
    // The old log means nothing now: cut off, the file grows again with the new one.
    return hold_up(f, io::known_end(data) <= f->eod || io::truncate(data, f->eod));
}

}  // namespace isam
