// SPDX-License-Identifier: MIT
// The state of an open handle, behind IsamFile's `stream`, and the locks between handles.
//
// Locks between handles (locks.h): every open handle holds `open` shared; a handle's
// first change takes `writer`, which it keeps until its file is clean again; a handle that
// is not the writer reads the last checkpoint's state (view.h); writer.h says how a handle
// becomes the writer and lets go. A lock belongs to the open
// file, which a child process shares after fork(): only the process that opened the handle
// writes through it, and a close lets go of the locks before it closes the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "isam/header.h"
#include "isam/io.h"
#include "isam/isam.h"
#include "isam/log.h"
#include "isam/pending.h"

namespace isam {
// The file as a handle that is not the writer last saw it (view.h): the header's bytes
// that a checkpoint changes.
struct View {
    uint8_t header[ISAM_HEADER_SIZE] = {};
};
}  // namespace isam

// The name is the one isam.h gives the handle's state. It owns its folder and files:
// deleting it closes them, which releases their locks.
struct IsamStream {
    isam::io::Folder folder;         // the folder the names are relative to
    isam::io::File *data = nullptr;  // holds the locks
    bool writer = false;             // holds `writer`: nothing but this handle changes the file
    isam::View view;                 // the file as a handle that is not the writer last saw it
    uint32_t generation = 0;         // the header's generation as the handle last saw it
    // A read or write of the data file failed: the frames on disk and the entries in
    // memory may disagree. Sticky: every later change and every save reports 11, and the
    // file stays dirty for reorganization. The handle's error, whichever file it came from.
    bool failed = false;
    // The changes since the last checkpoint (see frame_access.h): the log they are
    // recorded in, past the data, and the frames as they leave them.
    isam::LogWriter log;
    isam::PendingFrames pending;
    uint32_t checkpoint_eod = 0;  // the eod that the last checkpoint left on disk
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

// A handle around an open data file of `folder` that holds `open`; it takes the file
// over. Null when no memory: the file is then closed.
IsamStream *new_handle(io::Folder folder, io::File *data);
// Closes the handle's data file (releasing its locks) and the folder, and frees the
// handle; false when closing the data file failed.
bool delete_handle(IsamStream *h);
inline io::File *data_of(const IsamFile *f) {
    return f->stream->data;
}
// Notes the outcome of work on the handle's data file: false, or an error of the file,
// fails the handle for good (IsamStream::failed). Returns whether the handle still holds.
bool hold_up(IsamFile *f, bool ok);
// True when the handle may write: this process opened it (not a child that inherited it
// by fork()), and not read only.
bool may_write(const IsamFile *f);
// True when the file is clean as far as the handle knows: no change since the last
// checkpoint, and no failure.
bool is_clean(const IsamFile *f);
// Where the handle's log lies and its salt, as its header says while it writes (a log past what the
// field can hold is not said: such a file is refused changes before it has one).
inline LogPlace log_place(const IsamStream *h) {
    return {h->log.start <= UINT32_MAX ? static_cast<uint32_t>(h->log.start) : 0, h->log.salt};
}

// How open_locked ended: no_descriptors for a process out of file descriptors, which is no
// reason to call the file missing, refused or damaged.
enum class Opened { ok, missing, refused, in_use, failed, no_descriptors };
// What a handle holds of a file: `open` shared, or the file alone (`open` exclusive).
enum class Hold { open, alone };
// Opens the data file `name` of `dir` by `mode` and takes `hold`, never waiting longer
// than `wait_ms` milliseconds in all. A lock holds a file, not its name: when the name has
// meanwhile come to lead to another file (a reorganization renamed its copy over it), it
// lets go and starts again, a few times, within the same wait. Null unless `*how` is
// Opened::ok.
io::File *open_locked(const io::Folder &dir, const std::string &name, io::Mode mode, Hold hold,
                      Opened *how, unsigned wait_ms = 0);

}  // namespace isam
