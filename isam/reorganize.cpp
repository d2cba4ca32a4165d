// SPDX-License-Identifier: MIT
// Reorganization: the live frames of a data file are copied, in file order and without
// the free frames between them, into "isam.tmp" in the folder of the call; every key's
// entry array is rebuilt from the copied records alone (appended in file order, then
// sorted), so a dirty file is accepted.
//
// An update that the data file's journal records completely is completed in the copy; the
// old data file is only read.
//
// Replacement order, so that no failure or crash at any moment loses a record: the
// compacted copy is written with the dirty mark and forced to disk; it then replaces the
// data file in one rename (no delete first); then the journal goes, and only then is the
// new index file written and the mark cleared. Until the rename the old pair and its
// journal are untouched; after it, the data file is the compacted one and, until the
// index is saved, opens with "file is dirty" and can be reorganized again. (A crash
// between the rename and the journal's removal leaves a journal that names the old data
// file: reorganization refuses it, and isamtool compact --drop-journal sets it aside.)
//
// "isam.tmp" is this run's own from its creation: it is made fresh, locked, and checked to
// be still the file of that name before anything is written into it and again before the
// rename. Another run removes it only after taking its lock and seeing the name still
// lead to it, which it cannot while this run holds the lock. Where "isam.tmp" and the data
// file lie on different file systems, the copy goes to a new file with a hidden name of
// its own beside the data file, which is then renamed over it: no file that this run did
// not create is ever removed or overwritten.
#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "isam/coding.h"
#include "isam/format.h"
#include "isam/frames.h"
#include "isam/handle.h"
#include "isam/header.h"
#include "isam/index_file.h"
#include "isam/io.h"
#include "isam/journal.h"
#include "isam/log.h"
#include "isam/memory.h"
#include "isam/names.h"
#include "isam/open_close.h"
#include "isam/reorganize.h"
#include "isam/search.h"
#include "isam/status.h"

namespace isam {
namespace {

const char *const kTempName = "isam.tmp";

struct Reorganization {
    IsamFile header{};   // the old header, turned into the new one
    io::Folder folder;   // the caller's folder, held for the run
    io::Owned old_data;  // holds the exclusive lock
    io::Owned temp;      // "isam.tmp", then the new data file
    // The copy's frames gather here and go to "isam.tmp" in large writes: one write call a
    // frame would make the copy's cost the system calls'.
    static constexpr size_t kCopySize = 256 * 1024;
    uint8_t *copy = nullptr;
    size_t copy_used = 0;
    uint32_t copy_offset = ISAM_HEADER_SIZE;  // where copy[0] goes in "isam.tmp"
    uint32_t write_offset = ISAM_HEADER_SIZE;
    JournalEntry pending;  // a journal's complete entry, written into the copy
    LogPlace log;          // where a dirty header says its log lies (at 0: none)
    long logged = 0;       // records of that log replayed onto the old frames

    Reorganization() = default;
    Reorganization(const Reorganization &) = delete;
    Reorganization &operator=(const Reorganization &) = delete;
    ~Reorganization() {
        std::free(copy);
        for (IsamKey &k : header.keys)
            free_block(k.index);
    }
};

bool read_old_header(Reorganization &r, const char *name) {
    if (!read_header(r.old_data.get(), &r.header, &r.log)) return false;
    if (!names_log(r.header, r.log)) r.log = {};

    data_name(r.header.name, name);
    return true;
}

// Replays the complete prefix of the log that the header names onto the old data file's
// frames (what a checkpoint would have written), and takes the header's counts from its
// last record. The old file keeps its header and its log until the copy replaces it, so a
// run that stops half way is simply run again. A header that names a log without a record
// (an original program's, whose memory-only fields hold what its memory held; or a log
// whose first record a power loss took) has none: the file is taken as its frames stand.
bool replay_log(Reorganization &r) {
    if (r.log.at == 0) return true;
    io::File *old = r.old_data.get();
    bool written = true;
    r.logged = read_log(old, r.log.at, r.log.salt, [&](const LogRecord &record) {
        io::Piece piece{record.bytes, record.size};
        if (record.size > 0) written = written && io::write_at(old, record.offset, &piece, 1);
        r.header.nrec = record.after.nrec;
        r.header.eod = record.after.eod;
    });
    if (r.logged < 0 || !written) return false;
    if (r.logged == 0 && r.header.dirty == 0) {
        r.log = {};
        return true;
    }
    return r.header.eod <= r.log.at;
}

// What remove_if_stale found.
enum class Stale { removed, held, kept };

// Removes a temporary file that no live run holds: one whose lock this run gets while the
// name still leads to it (held: another run holds it). A link, a FIFO or a folder in its
// place is never touched.
Stale remove_if_stale(const io::Folder &dir, const std::string &name) {
    if (io::entry(dir, name) != io::Entry::regular) return Stale::kept;
    io::Owned old(io::open(dir, name, io::Mode::read_write_no_link));
    if (!old) return Stale::kept;
    io::Why why = io::Why::none;
    if (!io::lock(old.get(), io::Lock::exclusive, &why)) {
        return why == io::Why::busy ? Stale::held : Stale::kept;
    }
    return io::still_named(old.get()) && io::remove(dir, name) ? Stale::removed : Stale::kept;
}

// Creates a file that only this run writes, fresh, with the mode of `like`, and holding
// the exclusive lock, so that a run in another program finds it in use and leaves it. A
// stale one left by an earlier run is removed first; `*held` tells that another run holds
// the name.
io::File *create_fresh(const io::Folder &dir, const std::string &name, const io::File *like,
                       bool *held) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        io::Why why = io::Why::none;
        io::Owned f(io::open(dir, name, io::Mode::create_new, &why, like));
        if (f) {
            // Another run may have taken it for stale between its creation and the lock:
            // then it is no longer this run's, and its name is not this run's to remove.
            bool ours = io::lock(f.get(), io::Lock::exclusive) && io::still_named(f.get());
            return ours ? f.release() : nullptr;
        }
        if (why != io::Why::exists) return nullptr;
        Stale stale = remove_if_stale(dir, name);
        *held = stale == Stale::held;
        if (stale != Stale::removed) return nullptr;
    }
    return nullptr;
}

// Opens (or creates) the index file beside the data file's name, for the save to come.
io::File *open_index_for(const Reorganization &r) {
    std::string name = io::sibling(r.old_data.get(), "idx");
    return name.empty() ? nullptr : io::open(r.folder, name, io::Mode::create_or_open);
}

bool write_temp_header(Reorganization &r) {
    return write_header(&r.header, r.temp.get());
}

bool allocate(Reorganization &r) {
    for (int k = 0; k < r.header.nkeys; ++k) {
        r.header.keys[k].index =
            static_cast<uint8_t *>(alloc_block(index_block_size(&r.header, k)));
        if (!r.header.keys[k].index) return false;
    }
    r.copy = static_cast<uint8_t *>(std::malloc(Reorganization::kCopySize));
    return r.copy != nullptr;
}

// Writes the frames gathered so far to "isam.tmp".
bool write_copy(Reorganization &r) {
    if (r.copy_used == 0) return true;
    io::Piece piece{r.copy, r.copy_used};
    if (!io::write_at(r.temp.get(), r.copy_offset, &piece, 1)) return false;
    r.copy_offset += static_cast<uint32_t>(r.copy_used);
    r.copy_used = 0;
    return true;
}

// Copies one live frame of `length` data bytes at `offset` into the copy and adds its
// entries. Refuses records that the keys or the arrays cannot take.
bool copy_live_frame(Reorganization &r, uint32_t offset, uint32_t length) {
    IsamFile &h = r.header;
    if (h.nrec >= h.maxrec || length > UINT16_MAX || !keys_fit(&h, length)) return false;
    if (h.reclen != 0 && length != h.reclen) return false;
    if (Reorganization::kCopySize - r.copy_used < kFrameHead + length && !write_copy(r)) {
        return false;
    }
    uint8_t *frame = r.copy + r.copy_used;
    uint8_t *record = frame + kFrameHead;
    encode_frame_head(ISAM_LIVE, length, frame);
    if (r.pending.data && r.pending.record == offset) {
        std::memcpy(record, r.pending.data, length);  // the update the journal records
    } else if (!io::read_exact(r.old_data.get(), uint64_t{offset} + kFrameHead, record, length)) {
        return false;
    }
    append_entries(&h, record, r.write_offset);
    ++h.nrec;
    r.copy_used += kFrameHead + length;
    r.write_offset += kFrameHead + length;
    return true;
}

// Copies the live frames from 208 to the old eod; they must tile that range exactly.
bool copy_frames(Reorganization &r, uint32_t old_eod) {
    uint64_t size = 0;
    if (!io::length(r.old_data.get(), &size)) return false;
    Walk w = walk_frames(r.old_data.get(), size, old_eod, [&r](const FrameHead &frame) {
        return !frame.live() || copy_live_frame(r, frame.offset, frame.datalen);
    });
    return w.end == WalkEnd::done;
}

// Copies the finished copy into a new file with a hidden name beside `target`, for a
// rename that cannot cross file systems. Returns that file, synced and holding the
// exclusive lock, or null; its hidden name goes with it when it is closed unnamed.
io::File *copy_beside(Reorganization &r, const std::string &target) {
    io::Owned to(io::create_hidden(r.folder, target, r.temp.get()));
    if (!to) return nullptr;
    uint8_t chunk[16384];
    for (uint64_t offset = 0;;) {
        size_t got = io::read_at(r.temp.get(), offset, chunk, sizeof chunk);
        if (got == 0) break;
        io::Piece piece{chunk, got};
        if (!io::write_at(to.get(), offset, &piece, 1)) return nullptr;
        offset += got;
    }
    if (io::error(r.temp.get()) || (!io::skips_syncs(r.temp.get()) && !io::sync(to.get()))) {
        return nullptr;
    }
    return to.release();
}

// Puts the finished copy in the place of the data file (of its target, where the data
// file is a link) in one step. r.temp is then the new data file, named as the target and
// still holding its lock.
bool replace_data_file(Reorganization &r) {
    std::string target = io::final_name(r.old_data.get());
    if (target.empty() || !io::still_named(r.temp.get())) return false;
    io::Why why = io::Why::none;
    if (io::rename(r.temp.get(), target, &why)) return true;
    if (why != io::Why::cross_device) return false;
    io::Owned copy(copy_beside(r, target));
    if (!copy || !io::rename(copy.get(), target)) return false;
    // "isam.tmp" is still this run's: it holds the lock and has not moved.
    if (io::still_named(r.temp.get())) io::remove(r.folder, kTempName);
    r.temp = std::move(copy);
    return true;
}

uint16_t reorganize(int dirfd, const char *name, unsigned flags) {
    if (!name) return ISAM_FILE_NOT_FOUND;
    unsigned wait_ms = wait_of(flags);
    Reorganization r;
    if (!io::hold(dirfd, &r.folder)) return ISAM_UNSPECIFIED;
    std::string data_name = io::host_name(r.folder, data_file_name(name).c_str());
    if (data_name.empty()) return ISAM_UNSPECIFIED;
    // No other handle may hold the file for the whole run.
    Opened how;
    r.old_data = io::Owned(
        open_locked(r.folder, data_name, io::Mode::read_write, Hold::alone, &how, wait_ms));
    if (!r.old_data) {
        if (how == Opened::in_use) return in_use(ISAM_UNSPECIFIED);
        return how == Opened::missing || how == Opened::refused ? ISAM_FILE_NOT_FOUND
                                                                : ISAM_UNSPECIFIED;
    }
    if (flags & ISAM_NO_SYNC) io::skip_syncs(r.old_data.get());
    bool held = false;
    r.temp = io::Owned(create_fresh(r.folder, kTempName, r.old_data.get(), &held));
    if (held) return in_use(ISAM_UNSPECIFIED);  // another reorganization in this folder
    if (!r.temp || !read_old_header(r, name) || !replay_log(r) || !header_is_sound(&r.header)) {
        return ISAM_UNSPECIFIED;
    }
    if (flags & ISAM_NO_SYNC) io::skip_syncs(r.temp.get());
    io::map(r.old_data.get(), r.header.eod);
    uint32_t old_eod = r.header.eod;
    // A file of this library's log has no journal entry of an earlier version.
    auto verdict =
        r.log.at ? JournalVerdict::none : judge_journal(r.old_data.get(), r.header, &r.pending);
    if (verdict == JournalVerdict::unusable) return ISAM_UNSPECIFIED;
    // The live frames must account for the records that a header of this library counts:
    // were they fewer, records would be lost unseen (a header torn by a power loss, say).
    uint16_t counted = r.header.nrec;
    r.header.nrec = 0;
    r.header.freehead = 0;
    r.header.dirty = kDirtyMark;
    if (!write_temp_header(r) || !allocate(r) || !copy_frames(r, old_eod) || !write_copy(r) ||
        !sort_entries(&r.header) || (r.log.at && r.header.nrec != counted)) {
        return ISAM_UNSPECIFIED;
    }
    // The new index file is opened before the copy takes the data file's place: a process
    // out of descriptors fails here, with the old pair untouched.
    io::Owned index(open_index_for(r));
    if (!index) return ISAM_UNSPECIFIED;
    // The copy is complete: its header, still marked dirty, goes to disk with it.
    r.header.eod = r.write_offset;
    if (!write_temp_header(r) || !io::barrier(r.temp.get()) || !replace_data_file(r)) {
        return ISAM_UNSPECIFIED;
    }
    // The journal named the old data file, which is gone: no journal may outlive it.
    bool journal_gone = journal_discard(r.old_data.get()) || verdict == JournalVerdict::none;
    // The new index must never lie beside the old data file: the names go to disk first.
    if (!io::folder_barrier(r.temp.get(), r.folder, io::path(r.temp.get()))) {
        return ISAM_UNSPECIFIED;
    }
    // The index beside the data file's name, as opening finds it; the lock of r.temp keeps
    // every other handle out until the mark is cleared.
    index.close_now();
    bool saved = save_index(&r.header, r.temp.get(), r.old_data.get());
    bool closed = r.temp.close_now();
    return journal_gone && saved && closed ? ISAM_OKAY : ISAM_UNSPECIFIED;
}

}  // namespace

bool reorganization_running(int dirfd) {
    io::Folder folder;
    if (!io::hold(dirfd, &folder)) return false;
    io::Owned temp(io::open(folder, kTempName, io::Mode::read_no_link));
    return temp && io::locked_by_other(temp.get());
}

}  // namespace isam

ISAM_EXPORT void isam_reorganize(const char *name) {
    isam::set_status(isam::guarded([&] { return isam::reorganize(AT_FDCWD, name, 0); }));
}

ISAM_EXPORT void isam_reorganize_at(int dirfd, const char *name, unsigned flags) {
    isam::set_status(isam::guarded([&] {
        return isam::flags_valid(flags, ISAM_NO_SYNC) ? isam::reorganize(dirfd, name, flags)
                                                      : ISAM_UNSPECIFIED;
    }));
}
