// Reorganization: the live frames of a data file are copied, in file order and without
// the free frames between them, into "isam.tmp" in the current directory; every key's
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
// lead to it, which it cannot while this run holds the lock.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "isam/coding.h"

#include <fcntl.h>
#include "isam/create.h"
#include "isam/format.h"
#include "isam/handle.h"
#include "isam/header.h"
#include "isam/index_file.h"
#include "isam/io.h"
#include "isam/journal.h"
#include "isam/memory.h"
#include "isam/names.h"
#include "isam/open_close.h"
#include "isam/search.h"
#include "isam/status.h"
#include "platform/dos_name.h"

namespace {

// In the folder of the call: the current folder for isam_reorganize.
const char *const kTempName = "isam.tmp";

struct Reorganization {
    IsamFile header{};                   // the old header, turned into the new one
    isam::io::File *old_data = nullptr;  // holds the exclusive lock
    isam::io::File *temp = nullptr;      // "isam.tmp", then the new data file
    // The copy's frames gather here and go to "isam.tmp" in large writes: one write call a
    // frame would make the copy's cost the system calls'.
    static constexpr size_t kCopySize = 256 * 1024;
    uint8_t *copy = nullptr;
    size_t copy_used = 0;
    uint32_t copy_offset = ISAM_HEADER_SIZE;  // where copy[0] goes in "isam.tmp"
    uint32_t write_offset = ISAM_HEADER_SIZE;
    isam::JournalEntry pending;  // a journal's complete entry, written into the copy
    int folder = -1;             // the caller's folder, held for the run
    std::string temp_path;       // "isam.tmp" in that folder

    ~Reorganization() {
        std::free(copy);
        for (IsamKey &k : header.keys)
            isam::free_block(k.index);
        isam::io::close(old_data);
        isam::io::close(temp);
        isam::io::release_folder(folder);
    }
};

bool read_old_header(Reorganization &r, const char *name) {
    if (!isam::read_header(r.old_data, &r.header)) return false;
    isam::data_name(r.header.name, name);
    r.header.nrec = 0;
    r.header.freehead = 0;
    r.header.dirty = isam::kDirtyMark;
    return isam::header_is_sound(&r.header);
}

// Removes a temporary file that no live run holds: one whose lock this run gets while the
// name still leads to it. A link, a FIFO or a folder in its place is never touched.
bool remove_if_stale(const std::string &path) {
    if (isam::io::entry(path) != isam::io::Entry::regular) return false;
    isam::io::File *old = isam::io::open_path(path, isam::io::Mode::read_write_no_link);
    bool stale =
        old && isam::io::lock(old, isam::io::Lock::exclusive) && isam::io::still_named(old, path);
    bool removed = stale && isam::io::remove(path);
    isam::io::close(old);
    return removed;
}

// Creates a file that only this run writes, fresh, with the mode of `like`, and holding
// the exclusive lock, so that a run in another program finds it in use and leaves it. A
// stale one left by an earlier run is removed first.
isam::io::File *create_fresh(const std::string &path, const isam::io::File *like) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        isam::io::File *f = isam::io::open_path(path, isam::io::Mode::create_new, like);
        if (f) {
            // Another run may have taken it for stale between its creation and the lock:
            // then it is no longer this run's, and its name is not this run's to remove.
            if (isam::io::lock(f, isam::io::Lock::exclusive) && isam::io::still_named(f, path)) {
                return f;
            }
            isam::io::close(f);
            return nullptr;
        }
        if (errno != EEXIST || !remove_if_stale(path)) return nullptr;
    }
    return nullptr;
}

bool write_header(Reorganization &r) {
    uint8_t image[ISAM_HEADER_SIZE];
    isam::encode_header(&r.header, image);
    isam::io::Piece piece{image, sizeof image};
    return isam::io::write_at(r.temp, 0, &piece, 1);
}

bool allocate(Reorganization &r) {
    for (int k = 0; k < r.header.nkeys; ++k) {
        r.header.keys[k].index =
            static_cast<uint8_t *>(isam::alloc_block(isam::index_block_size(&r.header, k)));
        if (!r.header.keys[k].index) return false;
    }
    r.copy = static_cast<uint8_t *>(std::malloc(Reorganization::kCopySize));
    return r.copy != nullptr;
}

// Writes the frames gathered so far to "isam.tmp".
bool write_copy(Reorganization &r) {
    if (r.copy_used == 0) return true;
    isam::io::Piece piece{r.copy, r.copy_used};
    if (!isam::io::write_at(r.temp, r.copy_offset, &piece, 1)) return false;
    r.copy_offset += static_cast<uint32_t>(r.copy_used);
    r.copy_used = 0;
    return true;
}

// Copies one live frame of `length` data bytes at `offset` into the copy and adds its
// entries. Refuses records that the keys or the arrays cannot take.
bool copy_live_frame(Reorganization &r, uint32_t offset, uint32_t length) {
    IsamFile &h = r.header;
    if (h.nrec >= h.maxrec || length > UINT16_MAX || !isam::keys_fit(&h, length)) {
        return false;
    }
    if (h.reclen != 0 && length != h.reclen) return false;
    if (Reorganization::kCopySize - r.copy_used < isam::kFrameHead + length && !write_copy(r)) {
        return false;
    }
    uint8_t *frame = r.copy + r.copy_used;
    uint8_t *record = frame + isam::kFrameHead;
    isam::encode_fixed32(frame, ISAM_LIVE);
    isam::encode_fixed32(frame + isam::kDatalenAt, length);
    if (r.pending.data && r.pending.record == offset) {
        std::memcpy(record, r.pending.data, length);  // the update the journal records
    } else if (!isam::io::read_exact(r.old_data, uint64_t{offset} + isam::kFrameHead, record,
                                     length)) {
        return false;
    }
    isam::append_entries(&h, record, r.write_offset);
    ++h.nrec;
    r.copy_used += isam::kFrameHead + length;
    r.write_offset += isam::kFrameHead + length;
    return true;
}

// Walks the frames from 208 to the old eod; they must tile that range exactly.
bool copy_frames(Reorganization &r, uint32_t old_eod) {
    uint32_t offset = ISAM_HEADER_SIZE;
    while (offset < old_eod) {
        uint8_t head[isam::kFrameHead];
        if (!isam::io::read_exact(r.old_data, offset, head, sizeof head)) return false;
        uint32_t link = isam::decode_fixed32(head);
        uint32_t length = isam::decode_fixed32(head + isam::kDatalenAt);
        uint64_t next = uint64_t{offset} + isam::kFrameHead + length;
        if (next > old_eod) return false;
        if (link == ISAM_LIVE && !copy_live_frame(r, offset, length)) return false;
        offset = static_cast<uint32_t>(next);
    }
    return true;
}

// Copies the finished copy into a file beside `target`, for a rename that cannot cross
// file systems. Returns that file, synced and holding the exclusive lock, or null.
isam::io::File *copy_beside(isam::io::File *from, const std::string &beside) {
    isam::io::File *to = create_fresh(beside, from);
    bool copied = to != nullptr;
    uint8_t chunk[16384];
    for (uint64_t offset = 0; copied;) {
        size_t got = isam::io::read_at(from, offset, chunk, sizeof chunk);
        if (got == 0) break;
        isam::io::Piece piece{chunk, got};
        copied = isam::io::write_at(to, offset, &piece, 1);
        offset += got;
    }
    if (copied && !isam::io::error(from) && isam::io::sync(to)) return to;
    if (to) isam::io::remove(beside);
    isam::io::close(to);
    return nullptr;
}

// Puts the finished copy in the place of the data file (of its target, where the data
// file is a link) in one step. Where the rename cannot cross file systems, the bytes go
// to a file beside it first, which is then renamed over it, so the data file is never
// missing or partial. r.temp is then the new data file, still holding its lock.
bool replace_data_file(Reorganization &r) {
    std::string target = isam::io::final_path(isam::io::path(r.old_data));
    if (target.empty() || !isam::io::still_named(r.temp, r.temp_path)) return false;
    if (isam::io::rename(r.temp_path, target)) return true;
    if (errno != EXDEV) return false;
    std::string beside = target + "~";
    isam::io::File *copy = copy_beside(r.temp, beside);
    if (!copy) return false;
    // A name is removed only while this run holds the lock of the file it leads to.
    bool ours = isam::io::still_named(copy, beside);
    if (!ours || !isam::io::rename(beside, target)) {
        if (ours) isam::io::remove(beside);
        isam::io::close(copy);
        return false;
    }
    isam::io::remove(r.temp_path);
    isam::io::close(r.temp);
    r.temp = copy;
    return true;
}

// Saves the new index and clears the mark through the data file in its new place; the
// lock of r.temp keeps every other handle out until it is done.
uint16_t save_index(Reorganization &r) {
    isam::io::File *data =
        isam::io::open_path(isam::io::path(r.old_data), isam::io::Mode::read_write);
    isam::io::close(r.old_data);
    r.old_data = nullptr;
    if (!data) return ISAM_UNSPECIFIED;
    r.header.stream = isam::new_handle(data, true);
    if (!r.header.stream) {
        isam::io::close(data);
        return ISAM_UNSPECIFIED;
    }
    // The close saves the index, clears the mark and releases the arrays.
    return isam::close_file(&r.header) ? ISAM_OKAY : ISAM_UNSPECIFIED;
}

uint16_t reorganize(int dirfd, const char *name, unsigned wait_ms) {
    if (!name) return ISAM_FILE_NOT_FOUND;
    Reorganization r;
    r.folder = isam::io::hold_folder(dirfd);
    if (r.folder == -2) return ISAM_FILE_NOT_FOUND;
    std::string prefix = isam::io::folder_prefix(r.folder);
    r.temp_path = prefix + kTempName;
    // No other handle may hold the file for the whole run.
    isam::Opened how;
    r.old_data =
        isam::open_locked(dos::host_path((prefix + isam::data_file_name(name)).c_str()),
                          isam::io::Mode::read_write, isam::io::Lock::exclusive, &how, wait_ms);
    if (!r.old_data) {
        if (how == isam::Opened::in_use) return isam::in_use(ISAM_UNSPECIFIED);
        return how == isam::Opened::missing || how == isam::Opened::refused ? ISAM_FILE_NOT_FOUND
                                                                            : ISAM_UNSPECIFIED;
    }
    isam::io::map(r.old_data);
    r.temp = create_fresh(r.temp_path, r.old_data);
    if (!r.temp || !read_old_header(r, name)) return ISAM_UNSPECIFIED;
    uint32_t old_eod = r.header.eod;
    const std::string &data_path = isam::io::path(r.old_data);
    auto verdict = isam::judge_journal(r.old_data, data_path, r.header, &r.pending);
    if (verdict == isam::JournalVerdict::unusable) return ISAM_UNSPECIFIED;
    if (!write_header(r) || !allocate(r) || !copy_frames(r, old_eod) || !write_copy(r) ||
        !isam::sort_entries(&r.header)) {
        return ISAM_UNSPECIFIED;
    }
    // The copy is complete: its header, still marked dirty, goes to disk with it.
    r.header.eod = r.write_offset;
    if (!write_header(r) || !isam::io::sync(r.temp) || !replace_data_file(r)) {
        return ISAM_UNSPECIFIED;
    }
    // The journal named the old data file, which is gone: no journal may outlive it.
    bool journal_gone = isam::journal_discard(data_path) || verdict == isam::JournalVerdict::none;
    uint16_t status = save_index(r);
    return journal_gone ? status : ISAM_UNSPECIFIED;
}

}  // namespace

ISAM_EXPORT void isam_reorganize(const char *name) {
    isam::set_status(isam::guarded([&] { return reorganize(AT_FDCWD, name, 0); }));
}

ISAM_EXPORT void isam_reorganize_at(int dirfd, const char *name, unsigned flags) {
    isam::set_status(isam::guarded([&] {
        return isam::flags_valid(flags, 0) ? reorganize(dirfd, name, isam::wait_of(flags))
                                           : ISAM_UNSPECIFIED;
    }));
}
