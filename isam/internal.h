// Building blocks shared by the library's source files.
//
// Errors: a block returns true or false, or, where more than success or failure must
// travel, a status code of isam.h (ISAM_OKAY on success). Only the public entry points,
// the functions of isam.h, write isam_status, once, through isam::set_status; no block
// sets it or reads it back to learn whether a call failed. A file's own error flag (see
// io.h) may carry a failed write to the block that reports it.
//
// The blocks that keep the names of the original interface (isam_search, isam_fetch,
// isam_read_data, isam_index_insert, isam_insert, isam_write_header, ...) are internal
// like the rest: none is exported, and none touches isam_status.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <functional>
#include <string>

#include "isam/coding.h"
#include "isam/export.h"
#include "isam/format.h"
#include "isam/io.h"
#include "isam/isam.h"
#include "isam/journal.h"

// --- the open handle (handle.cpp) ---
//
// The state of an open handle, behind IsamFile's `stream`. Locks between handles: the data
// file is opened with a shared lock, taken before its header is read; a handle's first
// change takes the exclusive lock (refused while any other handle, in this program or
// another, holds the file), and the handle goes back to the shared lock when its file is
// clean again. The journal is created by the handle that holds the exclusive lock, and
// only that handle removes it. A lock belongs to the open file, which a child process
// shares after fork(): only the process that opened the handle writes through it.
struct IsamStream {
    isam::io::File *data = nullptr;
    isam::io::File *journal = nullptr;  // created by this handle at its first update
    bool exclusive = false;
    // The journal may hold an entry that an update left: the file is not clean until a
    // reorganization has dealt with it.
    bool journal_pending = false;
    int owner = 0;                     // the process that opened the handle
    int folder = -1;                   // the folder the names are relative to (io::hold_folder)
    bool read_only = false;            // opened with ISAM_READ_ONLY: never writes
    bool frames_checked = false;       // entries_name_live_frames passed: the handle may write
    isam::io::Identity data_identity;  // the data file's, taken when the journal is made
    // Room to read a record and its length with one call without allocating.
    static constexpr size_t kScratchSize = 8192;
    uint8_t scratch[kScratchSize];
};

namespace isam {
// A handle around an open data file that holds the shared lock; null when no memory.
IsamStream *new_handle(io::File *data, bool exclusive = false);
// Closes the data file (releasing its locks) and the held folder, and frees the handle;
// false when closing the file failed. The journal must be closed before.
bool delete_handle(IsamStream *h);
inline io::File *data_of(const IsamFile *f) {
    return f->stream->data;
}
// True when the handle may write: this process opened it (not a child that inherited it
// by fork()), and not read only.
bool owns(const IsamFile *f);
// True when the file is clean as far as the handle knows: no unsaved entries, no journal
// entry pending.
bool left_clean(const IsamFile *f);
// Before a handle's first change: checks, once, that the entries name live frames, and
// takes the exclusive lock. False when they do not, another handle holds the file open,
// the lock call failed, or this process does not own the handle; nothing is changed then,
// and no error is raised on the data file.
bool hold_exclusive(IsamFile *f);
// After a save that left the file clean: closes and removes the handle's journal and
// goes back to the shared lock. False when the file is not clean and shared afterwards:
// a journal that may hold an entry keeps the exclusive lock.
bool back_to_shared(IsamFile *f);

// How open_locked ended.
enum class Opened { ok, missing, refused, in_use, moved, failed };
// Opens the data file at host path `path` by `mode` and takes the `kind` lock, never
// waiting. A lock holds a file, not its name: when the name has meanwhile come to lead to
// another file (a reorganization renamed its copy over it), it lets go and starts again,
// a few times. Null unless `*how` is Opened::ok; errno tells why the open was refused.
io::File *open_locked(const std::string &path, io::Mode mode, io::Lock kind, Opened *how);
}  // namespace isam

// --- the status word, opening and closing (status.cpp, open_close.cpp) ---
namespace isam {
// Sets isam_status and returns it: for the public entry points alone.
uint16_t set_status(uint16_t status);
// Runs the work of a call of isam.h, which returns its status: no exception (a failed
// allocation of a path, say) ever leaves through the C interface; one is reported as 11.
template <class Work>
uint16_t guarded(Work &&work) noexcept {
    try {
        return work();
    } catch (...) {
        return ISAM_UNSPECIFIED;
    }
}
// The work of isam_open_at: opens record file `name` in folder `dirfd` into the handle;
// the status it ends with.
uint16_t open_file(IsamFile *f, int dirfd, const char *name, unsigned flags = 0);
// The work of isam_close on an open handle: saves the index, writes the header, closes the
// journal and the data file; false when any of it failed. The handle is closed either way.
bool close_file(IsamFile *f);
}  // namespace isam

using IsamCompare = int16_t (*)(const uint8_t *a, const uint8_t *b, uint16_t klen);
extern const IsamCompare isam_compare_table[6];

// --- header and names (header.cpp, names.cpp) ---
namespace isam {
// The header of a new, empty file made by `def`; every field without meaning holds zero
// bytes. Without a name (null) the name field stays empty. Keys past ISAM_MAX_KEYS are
// left out, while nkeys says how many were asked for, so the header breaks a rule then.
IsamFile new_header(const IsamDef &def);
void encode_header(const IsamFile *f, uint8_t *out);  // ISAM_HEADER_SIZE bytes
void decode_header(const uint8_t *in, IsamFile *f);   // disk fields only; references nulled
bool has_magic(const IsamFile *f);
// The header's invariants, which the library's blocks rely on: `broken` is called once for
// each rule the header breaks, with a sentence that says how (the checker lists them).
void header_rules(const IsamFile &h, const std::function<void(std::string)> &broken);
// True when the header keeps every rule of header_rules.
bool header_is_sound(const IsamFile *f);
// Bytes of one key's entry array, sized by maxrec.
uint32_t index_block_size(const IsamFile *f, int key);
inline uint32_t entry_size(const IsamKey &k) {
    return entry_size(k.klen);
}
// True when every key field lies within the first `size` bytes of a record.
bool keys_fit(const IsamFile *f, uint32_t size);
// Marks the file dirty before its data changes; writes the header the first time.
bool mark_dirty(IsamFile *f);
}  // namespace isam

void isam_write_header(IsamFile *f);
void isam_data_name(char *out, const char *base);
namespace isam {
// The host path of the file beside the data file with `ending` ("idx", "jnl") in place
// of the data file's last three letters, found in the data file's own case first.
std::string sibling_path(const std::string &data_path, const char *ending);
}  // namespace isam

namespace isam {
// How create_new ended.
enum class Created { made, exists, failed };
// Creates the empty record file that `def` describes only where none exists: the data
// file appears at its name whole or not at all, and a file that another program made
// meanwhile is never replaced (exists). An index file already beside it is kept.
Created create_new(const IsamDef *def, int dirfd = AT_FDCWD);
}  // namespace isam

// --- memory blocks (memory.cpp) ---
void *isam_alloc(uint16_t size);
void isam_free(void *block);
namespace isam {
// Test hook: the n-th block request from now on fails (1 is the next); 0 disables.
void fail_alloc(long n);
long alloc_count();
}  // namespace isam

// --- the index file (index_file.cpp, frame_starts.cpp) ---
// Loads every key's entry array from the index file; false when it is missing, short, or
// names an offset outside the frames.
bool isam_load_index(IsamFile *f);
namespace isam {
// True when every entry of every key names the start of a live frame, each once per key,
// and the frames tile the data from the header to eod. It reads every frame's head, so it
// runs once per handle, before its first change: reads need no more than the bounds that
// opening checks, while a write through an entry into a record would tear the next frame.
bool entries_name_live_frames(IsamFile *f);
}  // namespace isam
bool isam_save_index(IsamFile *f);
bool isam_release_index(IsamFile *f);
namespace isam {
// Releases the entry arrays without saving them.
void drop_index(IsamFile *f);
}  // namespace isam

// --- keys and search (compare.cpp, search.cpp) ---
inline uint32_t isam_entry_offset(const uint8_t *offset_bytes) {
    return isam::decode_fixed32(offset_bytes);
}
int16_t isam_key_compare(const IsamFile *f, const uint8_t *a, const uint8_t *b, int key);
// Finds the first entry equal to `key` (with `record` non-zero: the one among them that
// names it) and puts its slot in *pos; on a miss *pos is where the search stopped.
bool isam_search(const uint8_t *index, const uint8_t *key, uint16_t klen, uint16_t n,
                 IsamCompare compare, uint32_t record, uint16_t *pos);
// Inserts one entry behind every entry equal to it; returns the slot it took.
uint16_t isam_index_insert(uint8_t *index, const uint8_t *key, uint16_t klen, uint16_t n,
                           IsamCompare compare, uint32_t record);
void isam_index_remove(uint8_t *index, uint16_t pos, uint16_t n, uint16_t klen);
void isam_index_add(IsamFile *f, const uint8_t *record_image, uint32_t record);
namespace isam {
// Appends record R's entries behind every key's nrec entries, unsorted: for building the
// arrays of many records at once, which sort_entries then puts in order.
void append_entries(IsamFile *f, const uint8_t *record_image, uint32_t record);
// Sorts every key's nrec entries into key order, equal keys in the order they were
// appended: what isam_index_add of each record in that order makes, in n log n. False
// when no memory; the arrays are then unchanged.
bool sort_entries(IsamFile *f);
}  // namespace isam
namespace isam {
inline const uint8_t *entry(const IsamKey &k, uint16_t i) {
    return k.index + i * entry_size(k);
}
inline uint32_t entry_record(const IsamKey &k, uint16_t i) {
    return isam_entry_offset(entry(k, i) + k.klen);
}
inline IsamCompare compare_of(const IsamKey &k) {
    return isam_compare_table[k.ktype];
}
}  // namespace isam

// --- the update journal: see isam/journal.h ---

// --- reads and writes (read.cpp, write.cpp) ---
// Reads the record under the key's position into buf (at most `size` bytes); its status.
uint16_t isam_fetch(IsamFile *f, uint8_t *buf, int key, uint16_t size);
bool isam_read_data(IsamFile *f, uint8_t *buf, uint32_t record, uint16_t length);
// The writes of isam_access; each returns the status the access ends with.
uint16_t isam_insert(IsamFile *f, const uint8_t *buf, uint16_t size, int key);
uint16_t isam_delete(IsamFile *f, const uint8_t *buf, uint16_t size, int key);
uint16_t isam_update(IsamFile *f, const uint8_t *buf, uint16_t size, int key);
uint16_t isam_sync(IsamFile *f, const uint8_t *buf, uint16_t size, int key);
