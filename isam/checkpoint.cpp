// SPDX-License-Identifier: MIT
// The checkpoint's order is what a power loss at any moment relies on. It holds `read`
// exclusively from the first step to the last (locks.h), so that no other handle reads a
// frame, the header or the index while they change:
//   1. the header as the last checkpoint left it, marked dirty, and the log, on the disk:
//      every change since the last checkpoint can be done again, and a program that reads
//      the file without the locks knows that the index may lag behind the frames;
//   2. the changes written into the frames and the header's counts (nrec, freehead, eod),
//      still marked dirty, then on the disk: until the mark is cleared, reorganization
//      replays the log, whose records carry the counts, whatever of them reached the disk;
//   3. the index file, on the disk;
//   4. the header with the mark cleared, on the disk: it differs from the one on the disk
//      only in the mark and the log's place, so a torn write of it leaves the file dirty
//      (the log then replays onto frames that hold it already), or clean and right;
//   5. the log cut off: the file ends at its eod, as the original programs leave it.
//
// A checkpoint that the log's bound calls for makes 1 to 3 in the same way (readers then
// see its state), cuts the old log off, and instead of 4 names a new log of a new salt,
// whose first record (which changes nothing) is on the disk before it: first still marked
// dirty, then with the mark cleared. A file opens as clean, after its writer died, only
// with the records of a flush or close that reported 0, while the log that a header names
// holds a record.
#include "isam/checkpoint.h"

#include <algorithm>

#include "isam/format.h"
#include "isam/handle.h"
#include "isam/header.h"
#include "isam/index_file.h"
#include "isam/locks.h"
#include "isam/log.h"
#include "isam/status.h"

namespace isam {
namespace {

// Waits for the read calls of other handles to end and keeps new ones out; ISAM_OKAY, or
// in_use(ISAM_UNSPECIFIED) when a read call did not end in time (a stopped program).
uint16_t hold_readers_off(IsamStream *h) {
    io::Deadline deadline(std::max(h->wait_ms, locks::kCheckpointWaitMs));
    locks::Got got = locks::hold_checkpoint(h->data, deadline);
    if (got == locks::Got::ok) return ISAM_OKAY;
    return got == locks::Got::busy ? in_use(ISAM_UNSPECIFIED) : ISAM_UNSPECIFIED;
}

// The generation that the checkpoint's headers carry: a new one while another handle has
// the file open (it reads beside this writer and must see the change in the header),
// else 0, so that a file that one handle wrote and closed is as the original programs
// leave it.
uint32_t generation_for(IsamStream *h) {
    return locks::others_open(h->data) ? next_generation(h->generation) : 0;
}

// Step 1's header: the one on the disk, marked dirty, with the handle's log.
bool mark_start(IsamFile *f, io::File *through, uint32_t generation) {
    IsamFile disk{};
    return read_header(through, &disk) &&
           write_header_as(&disk, through, kDirtyMark, log_place(f->stream), generation);
}

// Steps 1 to 3: the log and the mark, then the frames and the counts, then the index, each
// on the disk before the next.
bool apply(IsamFile *f, io::File *through, uint32_t generation) {
    IsamStream *h = f->stream;
    return mark_start(f, through, generation) && io::barrier(through) &&
           h->pending.write_into(through) &&
           write_header_as(f, through, kDirtyMark, log_place(h), generation) &&
           io::barrier(through) && write_index(f, through);
}

// Cuts the log off, where this handle wrote one.
bool cut_log(IsamFile *f, io::File *through) {
    IsamStream *h = f->stream;
    if (!h->log.open) return true;
    if (io::kept_length(through) > f->eod && !io::truncate(through, f->eod)) return false;
    h->log.open = false;
    return true;
}

// After steps 1 to 3 of an automatic checkpoint: the old log cut off, and a new one begun
// at `next_start` with its first record, which the header then names.
bool begin_next_log(IsamFile *f, uint64_t next_start, uint32_t generation) {
    IsamStream *h = f->stream;
    io::File *data = h->data;
    if (io::kept_length(data) > f->eod && !io::truncate(data, f->eod)) return false;
    LogWriter next;
    log_begin(&next, next_start);
    // On the disk before the header names it: a header that names a log without its first
    // record would open clean, after a power loss, with the state of no flush.
    if (!log_append(data, &next, {f->nrec, f->freehead, f->eod}, ISAM_HEADER_SIZE, nullptr, 0,
                    nullptr, 0) ||
        !io::barrier(data)) {
        return false;
    }
    // The new log's place and salt first, still marked dirty, and the mark cleared after:
    // each write differs from the header on the disk in fields that a torn write cannot mix
    // into a clean header naming a log without a record.
    LogPlace place{static_cast<uint32_t>(next.start), next.salt};
    if (!write_header_as(f, data, kDirtyMark, place, generation) || !io::barrier(data) ||
        !write_header_as(f, data, 0, place, generation) || !io::barrier(data)) {
        return false;
    }
    h->log = next;
    return true;
}

}  // namespace

uint16_t checkpoint(IsamFile *f, io::File *through) {
    IsamStream *h = f->stream;
    if (h->failed || io::error(through)) return ISAM_UNSPECIFIED;
    if (f->dirty == 0) return cut_log(f, through) ? ISAM_OKAY : ISAM_UNSPECIFIED;
    uint16_t held = hold_readers_off(h);
    if (held != ISAM_OKAY) return held;  // nothing written: the handle may try again
    uint32_t generation = generation_for(h);
    bool done = apply(f, through, generation);
    if (done) {
        f->dirty = 0;
        done = write_header(f, through, generation) && io::barrier(through);
        if (!done) f->dirty = kDirtyMark;  // the header on disk may still carry the mark
    }
    // The cut too before readers come back: one that opens meanwhile must not see the file
    // end between its length and a read past eod.
    bool cut = done && cut_log(f, through);
    // Readers kept out for good would wait on this handle: a lock that stays is a failure.
    done = locks::drop_checkpoint(h->data) && done;
    if (!done) return hold_up(f, false), ISAM_UNSPECIFIED;
    h->generation = generation;
    h->pending.clear();
    h->checkpoint_eod = f->eod;
    return cut ? ISAM_OKAY : ISAM_UNSPECIFIED;
}

uint16_t roll_log(IsamFile *f, uint64_t next_start) {
    IsamStream *h = f->stream;
    if (h->failed) return ISAM_UNSPECIFIED;
    uint16_t held = hold_readers_off(h);
    if (held != ISAM_OKAY) return held;  // nothing written: the change is refused
    uint32_t generation = generation_for(h);
    bool done = apply(f, h->data, generation) && begin_next_log(f, next_start, generation);
    done = locks::drop_checkpoint(h->data) && done;
    if (!done) return hold_up(f, false), ISAM_UNSPECIFIED;
    h->generation = generation;
    h->pending.clear();
    h->checkpoint_eod = f->eod;
    return ISAM_OKAY;
}

}  // namespace isam
