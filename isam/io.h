// The one seam through which the library reaches the file system: a plain file wrapper.
//
// Every file operation of the library goes through these functions, so that tests can
// make any single call fail (see fail_call) and check that nothing leaks and the right
// status comes back; a lock call is a seam call like any other. The one exception is the
// look-up of a DOS name's case in its folder (platform/dos_name.h), which reads folder
// entries and opens no file: its failure is a name not found. Files are unbuffered and
// read and write at explicit offsets. The library's write protocol is stated at the top of
// write.cpp.
//
// Any file may be a link, a FIFO or a directory that someone else planted: every file is
// opened without blocking and checked to be a regular file before it is used.
//
// A file keeps a sticky error flag like a C stream: once a read or write on it failed,
// the flag stays raised until the file is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace isam::io {

struct File;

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

// Opens a file by DOS name; null on failure, with errno telling why (ENOENT: no such file,
// EINVAL: not a regular file, ELOOP: a link where none is allowed, EEXIST: create_new
// found an entry).
File *open(const char *dos_name, Mode mode);
// The same by host path, used as it stands. A file that create_new makes, given `like`,
// takes like's permission bits and (where allowed) its owner and group before anything is
// written into it; otherwise new files take the process's umask.
File *open_path(const std::string &path, Mode mode, const File *like = nullptr);
// A new, empty file in folder `dir` that has no name yet, read and written, for
// link_new to give it a name once it is complete; null on failure.
File *create_unnamed(const std::string &dir);
// Gives a file from create_unnamed the name `path`, never replacing an entry there: false
// with errno EEXIST when something already lies at `path`. path(f) is then `path`.
bool link_new(File *f, const std::string &path);

// A descriptor of the caller's folder `dirfd` that the library holds as long as it names
// files in it (-1 for AT_FDCWD, the current folder); -2 on failure.
int hold_folder(int dirfd);
// Lets go of a folder from hold_folder (-1 is ignored).
void release_folder(int folder);
// The beginning of the host path of a file in a held folder: empty for the current folder.
std::string folder_prefix(int folder);

// Where a file lies on its device; two open files are one file when these agree.
struct Identity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const Identity &) const = default;
};
// The open file's identity; false (and the error flag raised) when it cannot be told.
bool identity(File *f, Identity *out);
// True when `path`, links followed, still leads to the open file: a lock holds a file,
// not its name, which another program may meanwhile have moved to another file. False
// also when the call failed, which raises the error flag.
bool still_named(File *f, const std::string &path);
// The host path the file was opened by.
const std::string &path(const File *f);
// Maps the file as it is now into memory, so that reads inside it cost no system call.
// The map lives as long as the file. A file open for writing is mapped shared and
// writable: its writes are then stores into the map (see write_at). Writes through the
// file show in the map; a file that another program shortens while it is mapped can end
// this program when the cut part is touched, as with every memory-mapped store. A failed
// map is no error: reads and writes then go to the file with system calls.
void map(File *f);
// True when the `size` bytes at `offset` are served from the map.
bool mapped(const File *f, uint64_t offset, size_t size);
// True when the file's writes are stores into its map.
bool stores(const File *f);
// Test hook: whether files opened for writing may be mapped writable (by default they
// may); with false, map() maps for reading only and every write is a write call.
void allow_stores(bool allowed);
// Reads up to `size` bytes at `offset`; returns the bytes read (fewer at the end of the
// file). A failed call raises the error flag and returns 0.
size_t read_at(File *f, uint64_t offset, void *buf, size_t size);
// Reads exactly `size` bytes at `offset`; a short read counts as a failed one.
bool read_exact(File *f, uint64_t offset, void *buf, size_t size);
// Writes the pieces one after the other at `offset`; false (and the error flag raised)
// unless every byte was written. A file whose writes are stores (see map) takes them with
// memory stores, in the order of the calls: in the kernel's page cache at once, so they
// outlive the program's death as write calls do. Each piece of two, four or eight bytes is
// stored whole with one store; a longer one may be cut anywhere by the program's death. A
// write past the file's end grows the file first, in large steps with its blocks reserved
// (a full disk fails the write, never a store), leaving room past the last byte written
// until give_back_room. Other files take one write call.
bool write_at(File *f, uint64_t offset, const Piece *pieces, int count);
// A field of a fixed layout: where it lies in an image and how many bytes it has.
struct Field {
    uint16_t offset;
    uint16_t size;
};
// Writes `image`, `size` bytes at `offset`, as write_at does. Where the file's writes are
// stores, only the fields that differ from the file are stored, each whole with one store
// (see write_at), in the order `fields` lists them; bytes outside the fields stay as they
// are. One seam call either way.
bool write_fields(File *f, uint64_t offset, const uint8_t *image, size_t size, const Field *fields,
                  int count);
// Cuts the room that writes through the map reserved past the last byte written, so that
// the file is as long as write calls would have left it; false raises the error flag.
bool give_back_room(File *f);
// Forces written data onto the disk; false raises the error flag.
bool sync(File *f);
// The file's length in bytes; false raises the error flag.
bool length(File *f, uint64_t *out);
// Cuts the file to `size` bytes; false raises the error flag.
bool truncate(File *f, uint64_t size);
// True when an operation on the file has failed since it was opened.
bool error(const File *f);
// Raises the error flag: the library found the file unusable (a short read, say).
void raise_error(File *f);

// Open-file-description locks on the whole file: they hold between files opened apart in
// one program as between programs, and vanish when the file is closed or the program
// dies. Never waits: false when another open file holds a conflicting lock (errno EAGAIN)
// or the call failed. A failed call changes no lock the file holds. An exclusive lock
// needs a file open for writing.
enum class Lock { shared, exclusive };
bool lock(File *f, Lock kind);
// How a lock that may wait ended: taken, still held by another open file when the time
// was up (busy), or the call failed.
enum class Locked { ok, busy, failed };
// Takes the lock, trying again for up to `wait_ms` milliseconds while another open file
// holds a conflicting one (0: once, never waiting).
Locked lock_within(File *f, Lock kind, unsigned wait_ms);
// True when another open file holds a lock that an exclusive lock would conflict with;
// false also when that cannot be told.
bool locked_by_other(File *f);

// Closes and releases the file (its map and its locks); false when closing failed. Null
// is ignored.
bool close(File *f);

// What the entry at a host path is, without following a link.
enum class Entry { missing, regular, other, unknown };
Entry entry(const std::string &path);
// The path of the file that `path` names once every link is followed; empty on failure.
std::string final_path(const std::string &path);
// Removes or renames a file by host path.
bool remove(const std::string &path);
bool rename(const std::string &from, const std::string &to);

// Test hook: the n-th seam call from now on fails (1 is the next call); 0 disables.
void fail_call(long n);
// Seam calls made since the process started, for sweeping fail_call over a workload.
long call_count();
// Test hook: runs `hook` once, just before the n-th seam call from now (1 is the next), to
// make what another program could do at that moment happen there; 0 disables.
void before_call(long n, std::function<void()> hook);

}  // namespace isam::io
