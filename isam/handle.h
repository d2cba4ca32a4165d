// SPDX-License-Identifier: MIT
// The state of an open handle, behind IsamFile's `stream`, and the locks between handles.
//
// Locks between handles: the data file is opened with a shared lock, taken before its
// header is read; a handle's first change takes the exclusive lock (refused while any other
// handle, in this program or another, holds the file), and the handle goes back to the
// shared lock when its file is clean again. A lock belongs to the open file,
// which a child process shares after fork(): only the process that opened the handle
// writes through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "isam/io.h"
#include "isam/isam.h"

// The name is the one isam.h gives the handle's state. It owns its folder and files:
// deleting it closes them, which releases their locks.
struct IsamStream {
    isam::io::Folder folder;         // the folder the names are relative to
    isam::io::File *data = nullptr;  // holds the shared or the exclusive lock
    bool exclusive = false;
    // The data file may hold a journal entry that an update left: the file is not clean
    // until a reorganization has dealt with it.
    bool journal_pending = false;
    bool durable = true;  // changes are forced onto the disk (no ISAM_NO_SYNC)
    // The handle left zeros past eod (a cleared journal entry, room for appends), which
    // the next save cuts off.
    bool room = false;
    // Frames at the head of the free list that were freed since the data file's last sync:
    // their link words may not be on the disk yet (see write_frame in write.cpp).
    uint32_t unsynced_frees = 0;
    uint64_t owner = 0;           // the process that opened the handle (this_process)
    bool read_only = false;       // opened with ISAM_READ_ONLY: never writes
    unsigned wait_ms = 0;         // how long a change waits for a file in use
    bool frames_checked = false;  // entries_name_live_frames passed: the handle may write
    // Room to read a record and its length with one call without allocating.
    static constexpr size_t kScratchSize = 8192;
    uint8_t scratch[kScratchSize];

    IsamStream() = default;
    ~IsamStream();
    IsamStream(const IsamStream &) = delete;
    IsamStream &operator=(const IsamStream &) = delete;
};

namespace isam {

// A handle around an open data file of `folder` that holds the shared lock (or, with
// `exclusive`, the exclusive one); it takes both over. Null when no memory: the file is
// then closed.
IsamStream *new_handle(io::Folder folder, io::File *data, bool exclusive = false);
// Closes the handle's data file (releasing its locks) and the folder, and frees the
// handle; false when closing the data file failed.
bool delete_handle(IsamStream *h);
inline io::File *data_of(const IsamFile *f) {
    return f->stream->data;
}
// Forces the data file's changes so far onto the disk, unless the handle was opened with
// ISAM_NO_SYNC; false when that failed.
bool make_durable(IsamFile *f);
// Cuts the data file back to its eod where the handle left zeros past it (a cleared journal
// entry, room for appends), before a save: the saved file ends where its data does. False
// when that failed.
bool cut_room(IsamFile *f);
// True when the handle may write: this process opened it (not a child that inherited it
// by fork()), and not read only.
bool may_write(const IsamFile *f);
// True when the file is clean as far as the handle knows: no unsaved entries, no journal
// entry pending.
bool is_clean(const IsamFile *f);
// Before a handle's first change: checks, once, that the entries name live frames, and
// takes the exclusive lock, waiting for it as long as the handle was opened to. Returns
// ISAM_OKAY, in_use(ISAM_UNSPECIFIED) while another handle holds the file open, or
// ISAM_UNSPECIFIED when the entries do not name live frames, the lock call failed, or
// this process does not own the handle; nothing is changed then, and no error is raised
// on the data file.
uint16_t hold_exclusive(IsamFile *f);
// After a save that left the file clean: goes back to the shared lock. False when the file
// is not clean and shared afterwards: a journal entry that may be pending keeps the
// exclusive lock.
bool back_to_shared(IsamFile *f);

// How open_locked ended.
enum class Opened { ok, missing, refused, in_use, moved, failed };
// Opens the data file `name` of `dir` by `mode` and takes the `kind` lock, never waiting
// longer than `wait_ms` milliseconds. A lock holds a file, not its name: when the name has
// meanwhile come to lead to another file (a reorganization renamed its copy over it), it
// lets go and starts again, a few times. Null unless `*how` is Opened::ok.
io::File *open_locked(const io::Folder &dir, const std::string &name, io::Mode mode, io::Lock kind,
                      Opened *how, unsigned wait_ms = 0);

}  // namespace isam
