// SPDX-License-Identifier: MIT
// The one seam through which the library reaches the operating system.
//
// Every system call of the library goes through these functions: opening, reading,
// writing, mapping, syncing, locking, naming and removing files, the look-ups of DOS names in
// their folders, the file size limit, the clock and the pauses of waits, random words, the
// process's id, and the memory and the fork handler by which a process tells its children
// from itself (process.h). Nothing else in the library calls the system. Every call that
// can fail, and whose failure the library handles, counts as one seam call (call_count) and
// can be made to fail by the tests (fail_call), so that they can check that nothing leaks
// and the right status comes back; calls that cannot fail (process_id, the clock, the size
// limit, the page size) and steps whose failure is already taken as a result (the
// writeback hint start_writeback, the owner and mode that a new file takes from `like`,
// the owner check of a planted link) count none. Files are
// named relative to a Folder, as the *at calls of the system take them (an absolute name is
// taken from the root), so that a caller's folder descriptor is used as it stands and no
// path is ever built through /proc. Files are unbuffered and read and write at explicit
// offsets; the write order is stated in docs/file-format.md (section 7c).
//
// Any file may be a link, a FIFO or a directory that someone else planted: every file is
// opened without blocking and checked to be a regular file before it is used.
//
// A file keeps a sticky error flag like a C stream: once a read or write on it failed,
// the flag stays raised until the file is closed. Nothing else raises it: a call that only
// looks at a file (its identity, its name) reports by its result.
//
// The seam keeps one length for each open file (see kept_length), and never lets a read
// take a byte from the file's map at or past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace isam::io {

struct File;

// Why a call failed, where a caller acts on the reason.
enum class Why {
    none,
    missing,         // no such file or folder
    exists,          // something already lies at the name
    cross_device,    // a rename or link between file systems
    busy,            // another open file holds a conflicting lock
    not_regular,     // a FIFO, a device, a folder, or a link where none is allowed
    no_links,        // the file system makes no hard links (FAT, some network shares)
    no_descriptors,  // the process or the system has no file descriptor left
    other,
};

// The folder that names are relative to: the current folder, or a descriptor of the
// caller's folder held (duplicated) for as long as the Folder lives. Move-only.
class Folder {
   public:
    Folder() = default;  // the current folder
    ~Folder();
    Folder(Folder &&other) noexcept;
    Folder &operator=(Folder &&other) noexcept;
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;
    // The descriptor for the *at calls: AT_FDCWD for the current folder.
    int fd() const;

   private:
    friend bool hold(int dirfd, Folder *out, Why *why);
    friend Folder folder_of(const File *f);
    int fd_ = -1;        // -1: the current folder
    bool owned_ = true;  // false for a view of another Folder's descriptor
};
// Holds the folder `dirfd` (AT_FDCWD for the current one) in `*out`; false, with Why
// missing for a descriptor that is not an open folder, or other.
bool hold(int dirfd, Folder *out, Why *why = nullptr);

enum class Mode {
    read,                // "r": the file must exist
    read_write,          // "r+": the file must exist
    write,               // "w": created or truncated
    create_or_open,      // read and written; created when missing, never truncated
    read_no_link,        // "r", refusing a symbolic link
    create_new,          // read and written; created here, refusing any existing entry or link
    read_write_no_link,  // "r+", refusing a symbolic link
};

// One piece of a gathered write.
struct Piece {
    const void *data;
    size_t size;
};

// The host name of DOS name `dos_name` in `dir` ("\" separates folders; a name not found
// in its exact case is matched without regard to case, as dosname/dos_name.h maps it over
// folder_entries); empty when the look-up failed, with `why` as folder_entries tells it.
std::string host_name(const Folder &dir, const char *dos_name, Why *why = nullptr);
// The name of the file beside `f` with `ending` ("idx", "jnl") in place of the last three
// letters of f's name, found in f's own case first; empty when the look-up failed (`why`
// as for host_name).
std::string sibling(const File *f, const char *ending, Why *why = nullptr);
// The same beside the name `name` of `dir`, which need not exist.
std::string sibling_of_name(const Folder &dir, const std::string &name, const char *ending,
                            Why *why = nullptr);
// Puts the names of the entries of folder `name` of `dir` ("" for dir itself) into
// `names`, "." and ".." left out, for matching names without regard to case. Never waits
// on what lies at the name: a FIFO there is no folder. A folder that is not there, is no
// folder or may not be read has no name to match: true with none. False when the listing
// failed otherwise (Why no_descriptors, other).
bool folder_entries(const Folder &dir, const std::string &name, std::vector<std::string> *names,
                    Why *why = nullptr);

// Opens file `name` of folder `dir`, which must outlive the file. Null on failure, with
// `why` telling why (missing; not_regular for a FIFO, a folder, or a link where none is
// allowed; exists when create_new found an entry). A file that create_new makes, given
// `like`, takes like's permission bits and (where allowed) its owner and group before
// anything is written into it; otherwise new files take the process's umask.
File *open(const Folder &dir, const std::string &name, Mode mode, Why *why = nullptr,
           const File *like = nullptr);
// A new, empty file with a hidden name of its own in the folder of `beside` (a name in
// `dir`), read and written and holding the exclusive lock, for link_new to give it its
// name once it is complete. Its hidden name goes when it is named or closed.
File *create_hidden(const Folder &dir, const std::string &beside, const File *like = nullptr);
// Gives a file from create_hidden the name `name` in its folder, never replacing an
// entry there (Why exists). path(f) is then `name`.
bool link_new(File *f, const std::string &name, Why *why = nullptr);
// Renames the file `f` to `name` in its folder, replacing what lies there (Why
// cross_device when the two lie on different file systems). path(f) is then `name`.
bool rename(File *f, const std::string &name, Why *why = nullptr);

// Where a file lies on its device; two open files are one file when these agree.
struct Identity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const Identity &) const = default;
};
// The open file's identity; false when it cannot be told.
bool identity(File *f, Identity *out);
// True when the file's name, links followed, still leads to the open file: a lock holds a
// file, not its name, which another program may meanwhile have moved to another file.
// False also when that cannot be told: `why` is then other (none when the name leads to
// another file, missing when it leads nowhere).
bool still_named(File *f, Why *why = nullptr);
// The name the file was opened by, relative to its folder.
const std::string &path(const File *f);
// The name that f's name leads to once every symbolic link of its last part is followed,
// relative to f's folder; empty on failure.
std::string final_name(const File *f);

// Maps the file's first `size` bytes into memory for reading, so that reads inside them
// cost no system call; a map made before goes first. The file's length is learned again
// (as by `length`) and nothing at or past it is mapped; only bytes without holes are mapped
// (a read of a hole can fault where the file system is full). The map lives as long as the
// file, or until the next map; writes through the file show in it. It never serves a byte
// at or past the kept length: a cut through `truncate`, or a shorter length that `length`
// learns, shrinks what reads take from it and lets go of the pages past the new end, so a
// read there goes to the file and comes back short. A file that another program shortens
// below the map, unseen by the seam, can still end this program when the cut part is
// touched, as with every memory-mapped store: the handles of this library map only what no
// cooperating program cuts (the frames up to eod). A failed map is no error: reads then go
// to the file with system calls.
void map(File *f, uint64_t size);
// True when the `size` bytes at `offset` are served from the map.
bool mapped(const File *f, uint64_t offset, size_t size);
// The `size` bytes at `offset` as the map shows them, changes of other programs included
// (no copy, no system call); null unless they are mapped.
const uint8_t *map_view(const File *f, uint64_t offset, size_t size);
// Reads up to `size` bytes at `offset`; returns the bytes read (fewer at the end of the
// file). A failed call raises the error flag and returns 0.
size_t read_at(File *f, uint64_t offset, void *buf, size_t size);
// Reads exactly `size` bytes at `offset`; a short read counts as a failed one.
bool read_exact(File *f, uint64_t offset, void *buf, size_t size);
// Writes the pieces one after the other at `offset` with one write call (up to four
// pieces); false (and the error flag raised) unless every byte was written. A write past
// the limit of the file size that the process may write fails (EFBIG), never a signal.
bool write_at(File *f, uint64_t offset, const Piece *pieces, int count);
// Forces written data onto the disk, with every detail of the file (fsync); false raises
// the error flag.
bool sync(File *f);
// The one write barrier: forces the file's data and length onto the disk (as sync_data)
// unless the file was told to skip syncs, when it does nothing. False raises the error flag.
bool barrier(File *f);
// The same for the names of the folder that holds `name` (a name of `dir`): nothing for a
// file that skips syncs.
bool folder_barrier(const File *f, const Folder &dir, const std::string &name);
// Makes every barrier of the file do nothing (ISAM_NO_SYNC); a property of the open file.
void skip_syncs(File *f);
bool skips_syncs(const File *f);
// Starts writing `size` bytes at `offset` back to the disk without waiting for them or
// promising anything (sync_file_range): a later barrier then has less left to wait for.
// Does nothing for a file that skips syncs; a failure is only a lost hint.
void start_writeback(File *f, uint64_t offset, uint64_t size);
// A word that differs from run to run and from call to call (the log's salt).
uint32_t random_word();
// Forces written data and the length onto the disk, skipping details that reading does
// not need, such as times (fdatasync); false raises the error flag.
bool sync_data(File *f);
// Forces the entries of the folder that holds `name` (a name of `dir`: names created,
// linked, renamed or removed there) onto the disk; false when that failed.
bool sync_folder(const Folder &dir, const std::string &name);
// One length for each open file. The seam keeps the file's length: learned at the opening
// (0 for a file that Mode::write or create_hidden makes), raised by the file's own writes past
// it, set by its own cuts, and learned again from the system by `length` and `map`. It is
// exact until another program writes past it or cuts the file, so:
// - kept_length (no system call) serves where only this process has changed the file since
//   the seam learned its length: a file just opened without a wait, the writer's own log
//   (whether a checkpoint has a log to cut off), an index file it writes;
// - `length` (fstat) serves where another program may have changed it since: a header's eod
//   checked against the file once a lock taken after a wait holds checkpoints off, a dead
//   writer's log, the frames a handle is about to change, a file that a reorganization holds
//   alone once the others closed it.
// Reads at explicit offsets never stop at the kept length, so that a reader sees a writer's
// appends whenever it reads them; only the map stops there.
//
// Learns the file's length from the system, keeps it and gives it in *out; false when it
// cannot be told (the kept length then stays as it was).
bool length(File *f, uint64_t *out);
// The file's length as the seam keeps it.
uint64_t kept_length(const File *f);
// The furthest a write of this process may reach (the file size limit, read again whenever
// a write passes the end it was last read for, and by refresh_limit): no system call.
uint64_t writable_end(const File *f);
// Reads the file size limit again (it may have been lowered since the file was opened).
void refresh_limit(File *f);
// Cuts (or grows) the file to `size` bytes, which becomes its kept length; a map past it
// shrinks to it. False raises the error flag, and leaves the kept length and the map as
// they were.
bool truncate(File *f, uint64_t size);
// True when a read or write of the file has failed since it was opened.
bool error(const File *f);
// Raises the error flag: the library found the file unusable (a short read, say).
void raise_error(File *f);

// Open-file-description locks: they hold between files opened apart in one program as
// between programs, and vanish when the file is closed (close lets go of them itself, so
// that a child that inherited the descriptor keeps none) or the program dies. Never waits:
// false when another open file holds a conflicting lock (Why busy) or the call failed. A
// failed call changes no lock the file holds. An exclusive lock needs a file open for
// writing. `lock` takes the whole file, however long; the range calls take `length` bytes
// from `start`, which may lie past the file's end (docs/file-format.md, section 7a, says
// which bytes the library's handles lock).
enum class Lock { shared, exclusive };
bool lock(File *f, Lock kind, Why *why = nullptr);
bool lock_range(File *f, uint64_t start, uint64_t length, Lock kind, Why *why = nullptr);
// Lets go of what the file holds of the range; false when the call failed.
bool unlock_range(File *f, uint64_t start, uint64_t length);
// A moment by which a wait must end, fixed when the wait begins, so that a wait of several
// steps (or one begun again after a rename) never runs past its limit.
class Deadline {
   public:
    explicit Deadline(unsigned wait_ms);
    bool passed() const;
    // Sleeps a little (longer with each call, never past the deadline) before a try again.
    void pause();

   private:
    int64_t at_ns_;
    int64_t pause_ns_ = 20000;
};
// How a lock that may wait ended: taken, still held by another open file when the time
// was up (busy), or the call failed.
enum class Locked { ok, busy, failed };
// Takes the range lock, trying again until `deadline` while another open file holds a
// conflicting one (a deadline already passed: once).
Locked lock_range_until(File *f, uint64_t start, uint64_t length, Lock kind, Deadline &deadline);
// True when another open file holds a lock that an exclusive lock would conflict with, on
// the whole file or (range_locked_by_other) on the range; false also when that cannot be
// told.
bool locked_by_other(File *f);
bool range_locked_by_other(File *f, uint64_t start, uint64_t length, Lock kind);
// True when another open file of this process, of the same file, holds a range lock that
// `kind` on the range would conflict with: a wait for it could never end in a program
// that waits in the thread that would let go. Told from this process's own records.
bool range_locked_in_process(File *f, uint64_t start, uint64_t length, Lock kind);

// Closes and releases the file (its map, its locks, its hidden name); false when closing
// failed. Null is ignored.
bool close(File *f);

// Owns a file: closes it when it goes.
class Owned {
   public:
    explicit Owned(File *f = nullptr) : f_(f) {}
    ~Owned() { close(f_); }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    Owned(Owned &&other) noexcept : f_(other.release()) {}
    Owned &operator=(Owned &&other) noexcept {
        if (this != &other) {
            close(f_);
            f_ = other.release();
        }
        return *this;
    }
    File *get() const { return f_; }
    File *release() {
        File *f = f_;
        f_ = nullptr;
        return f;
    }
    // Closes the file now; false when closing failed.
    bool close_now() { return close(release()); }
    explicit operator bool() const { return f_ != nullptr; }

   private:
    File *f_;
};

// What the entry at a name is, without following a link.
enum class Entry { missing, regular, other, unknown };
Entry entry(const Folder &dir, const std::string &name);
// Removes or renames a file by name in a folder.
bool remove(const Folder &dir, const std::string &name, Why *why = nullptr);
bool rename(const Folder &dir, const std::string &from, const std::string &to, Why *why = nullptr);
// The folder that file `f` was opened in: a view, valid as long as that folder is held.
Folder folder_of(const File *f);

// The running process's id (getpid); it cannot fail, and counts no call.
uint64_t process_id();
// A block of `size` bytes of zeros, read and written, that the system zeroes again in every
// child made from this process by fork(), _Fork() or clone() without CLONE_VM
// (MADV_WIPEONFORK): a word kept in it tells a child from its parent with no system call.
// Null when the system cannot map it or cannot have it wiped; nothing is then left mapped.
// It stays until let_go_of_wiped.
void *wiped_block(size_t size);
void let_go_of_wiped(void *block, size_t size);
// Has `child` run first thing in every child that fork() makes (_Fork() and clone() skip
// such handlers), in place of any function an earlier call named. False when that cannot be
// arranged: then no function runs in a child, not even an earlier one.
bool on_fork_child(void (*child)());

// In a child process (made by fork() or otherwise): closes this process's copies of every
// file that the parent had open, so that the child never keeps the parent's locks and
// never writes through them. The files stay known to their owners, which find them
// closed (every call on them fails) and release them without closing anything again.
void drop_inherited();

// Test hook: the n-th seam call from now on fails (1 is the next call); 0 disables.
void fail_call(long n);
// Seam calls made since the process started, for sweeping fail_call over a workload.
long call_count();
// Test hook: runs `hook` once, just before the n-th seam call from now (1 is the next), to
// make what another program could do at that moment happen there; 0 disables.
void before_call(long n, std::function<void()> hook);

// Test hook for the power-loss simulator: each change that a power loss could undo, as the
// seam makes it. Files are told by inode; names are as the calls took them, relative to
// the folder of the call.
struct Event {
    enum class Kind {
        write,        // `data` at `offset` of file `inode`
        truncate,     // file `inode` cut or grown to `offset` bytes
        sync,         // file `inode`'s data and length are on the disk
        open,         // `name` leads to file `inode`, opened for writing (perhaps created)
        link,         // the new name `name` for file `inode`
        rename,       // `name` moved to `to`, replacing what lay there
        remove,       // `name` removed
        folder_sync,  // the folder's names are on the disk
    };
    Kind kind;
    uint64_t inode = 0;
    uint64_t offset = 0;
    std::string data;
    std::string name, to;
};
// Calls `observer` for every such change from now on; an empty function stops it.
void observe(std::function<void(const Event &)> observer);

}  // namespace isam::io
