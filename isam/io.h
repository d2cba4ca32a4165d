// The one seam through which the library reaches the file system.
//
// Every file operation of the library goes through these functions, so that tests can
// make any single call fail (see fail_call) and check that nothing leaks and the right
// status comes back. Streams are unbuffered and read and write at explicit offsets:
// each frame, link word and header reaches the file in one write call, so a program
// killed at any moment never leaves a torn one behind.
//
// A stream keeps a sticky error flag like a C stream: once a call on it failed, the flag
// stays raised until the stream is closed.
#pragma once

#include <cstddef>
#include <cstdint>

struct IsamStream;

namespace isam::io {

enum class Mode {
    read,        // "r": the file must exist
    read_write,  // "r+": the file must exist
    write,       // "w": created or truncated
    write_read,  // "w+": created or truncated, also readable
    keep,        // read and written; created when missing, never truncated
};

// One piece of a gathered write.
struct Piece {
    const void *data;
    size_t size;
};

// Opens a file by DOS name; null on failure, with errno telling why (ENOENT: no such file).
IsamStream *open(const char *dos_name, Mode mode);
// Maps the file as it is now into memory, so that reads inside it cost no system call.
// Writes through the stream show in the map; the file must not be truncated while open.
// A failed map is no error: reads then go to the file.
void map(IsamStream *s);
// True when the `size` bytes at `offset` are served from the map.
bool mapped(const IsamStream *s, uint64_t offset, size_t size);
// Reads up to `size` bytes at `offset`; returns the bytes read (fewer at the end of the
// file). A failed call raises the error flag and returns 0.
size_t read_at(IsamStream *s, uint64_t offset, void *buf, size_t size);
// Reads exactly `size` bytes at `offset`; a short read counts as a failed one.
bool read_exact(IsamStream *s, uint64_t offset, void *buf, size_t size);
// Writes the pieces one after the other at `offset` with one write call; false (and the
// error flag raised) unless every byte was written.
bool write_at(IsamStream *s, uint64_t offset, const Piece *pieces, int count);
// Pushes written data out of the process. Writes are unbuffered, so this only reports
// (and the fault hook can fail it); false raises the error flag.
bool flush(IsamStream *s);
// Forces written data onto the disk; false raises the error flag.
bool sync(IsamStream *s);
// The file's length in bytes; false raises the error flag.
bool length(IsamStream *s, uint64_t *out);
// True when an operation on the stream has failed since it was opened.
bool error(const IsamStream *s);
// Raises the error flag: the library found the file unusable (a short read, say).
void raise_error(IsamStream *s);
// A per-stream buffer of kScratchSize bytes, so that a record and its length can be read
// with one call without allocating.
constexpr size_t kScratchSize = 8192;
uint8_t *scratch(IsamStream *s);
// A second stream kept with this one (the data file's update journal); closed with it.
IsamStream *companion(const IsamStream *s);
void set_companion(IsamStream *s, IsamStream *companion);
// Closes and releases the stream and its companion; false when closing the stream failed.
// Null is ignored.
bool close(IsamStream *s);
// Removes or renames a file by DOS name.
bool remove(const char *dos_name);
bool rename(const char *from_dos_name, const char *to_dos_name);

// Test hook: the n-th seam call from now on fails (1 is the next call); 0 disables.
void fail_call(long n);
// Seam calls made since the process started, for sweeping fail_call over a workload.
long call_count();

}  // namespace isam::io
