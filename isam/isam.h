/* SPDX-License-Identifier: MIT */
/*
 * Record file library: indexed sequential record files.
 *
 * A record file is a pair of files named after one base name (a DOS path without
 * extension, of any length; "\\" and "/" both separate folders, and a name not found in
 * its exact case is matched without regard to case): the data file "<base>.dat" holds a
 * 208-byte header and the records, each in a length-framed frame; the index file
 * "<base>.idx" holds one sorted entry array per key. While a file is open every key's
 * entry array lives in memory.
 *
 * Every operation on a file sets the global status word isam_status (0 on success);
 * isam_message turns a status into text. The library never prints and never ends the
 * program. This header compiles as C and as C++.
 *
 * Names: every call that takes a name (or an IsamDef's name) uses the file it names, the
 * whole name; the header's name field holds its first ISAM_NAME_MAX characters and ".dat",
 * as the file format has room for. A null name is refused: opening and reorganization
 * report 1 (no file is named), creation reports 11. Handles and definitions must not be
 * null.
 *
 * Several handles, in one program or in several, may open one file, and one of them at a
 * time writes it: a handle's first change makes it the file's writer until the file is clean
 * again (a flush, its close), and the other handles read the file as the writer's last
 * checkpoint left it. A change reports 11, changing nothing, while another handle is the
 * writer; isam_create and isam_reorganize, which need the file alone, report 11 while another
 * handle has it open, and isam_open reports 3 while one of them runs (see
 * docs/behaviour.md). Reads come from a memory map of the data file's records that lives as
 * long as the handle: a foreign program that shortens a data file while it is open here can
 * end the reading program, as with every memory-mapped store.
 */
#ifndef ISAM_ISAM_H
#define ISAM_ISAM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sizes and limits. */
#define ISAM_HEADER_SIZE 208
#define ISAM_MAX_KEYS 10
#define ISAM_NAME_MAX 17
#define ISAM_LIVE 0xFFFFFFFFu
#define ISAM_RECORD_LIMIT 32760  /* a record is shorter than this */
#define ISAM_ENTRY_OFFSET_SIZE 4 /* an index entry: the key's bytes, then these of the offset */

/* Status codes of isam_status. */
#define ISAM_OKAY 0
#define ISAM_FILE_NOT_FOUND 1
#define ISAM_FILE_NOT_OPEN 2
#define ISAM_CANNOT_OPEN 3
#define ISAM_FILE_FULL 4
#define ISAM_FILE_EMPTY 5
#define ISAM_END_OF_FILE 6
#define ISAM_RECORD_EXISTS 7
#define ISAM_RECORD_NOT_FOUND 8
#define ISAM_BAD_KEYNUMBER 9
#define ISAM_KEYS_DIFFER 10
#define ISAM_UNSPECIFIED 11
#define ISAM_FILE_DIRTY 12
#define ISAM_RECORD_TOO_LONG 13
#define ISAM_SIZE_DIFFERS 14

/* Access modes of isam_access. */
#define ISAM_FIRST 0
#define ISAM_LAST 1
#define ISAM_CURRENT 2
#define ISAM_PREV 3
#define ISAM_NEXT 4
#define ISAM_FIND 5
#define ISAM_INSERT 6
#define ISAM_DELETE 7
#define ISAM_UPDATE 8
#define ISAM_SYNC 9

/* Flags of the calls that take a folder (isam_open_at and the others). */
#define ISAM_READ_ONLY 0x1u /* opening: the file is only read (see isam_open_at) */
/* Changes are handed to the system only, never forced onto the disk: a power loss (not a
 * program's death) may then lose the changes since the file was last clean and leave the
 * file dirty, or, rarely, clean and wrong. Without it a flush or close that reports 0 has put
 * the file on the disk, and a power loss at any moment leaves the last such state and a
 * prefix of the changes made after it, every record whole (docs/file-format.md, section 7b).
 * Either way a change costs one write call and no sync: the syncs come at the flush or close.
 */
#define ISAM_NO_SYNC 0x2u
/* Waiting for a file in use: the calls that take flags wait up to `ms` milliseconds (at
 * most ISAM_WAIT_MAX) for another handle to let go of the file before they report it busy
 * (see isam_busy); combined with the other flags by |. Without it nothing waits. */
#define ISAM_WAIT_MAX 0xFFFFFFu
#define ISAM_WAIT_MS(ms) ((unsigned)((ms) > ISAM_WAIT_MAX ? ISAM_WAIT_MAX : (ms)) << 8)

/* Key compare types. */
#define ISAM_KEY_SIGNED 0   /* little-endian two's-complement integer */
#define ISAM_KEY_UNSIGNED 1 /* little-endian unsigned integer */
#define ISAM_KEY_NONE 2     /* every key equal: insertion order */
#define ISAM_KEY_NOCASE 3   /* zero-terminated text, A-Z without case */
#define ISAM_KEY_BYTES 4    /* bytes, unsigned, first byte first */
#define ISAM_KEY_PAGE 5     /* host byte, 32-bit page number, frame byte */

/* The state of an open handle: its files, locks and changes not yet checkpointed; opaque to
 * callers. */
struct IsamStream;

/* One key slot of the header, with its in-memory state. */
typedef struct IsamKey {
    uint8_t *index;   /* the key's entry array (memory only) */
    uint16_t kattr;   /* attribute word, stored and never interpreted */
    uint16_t ktype;   /* compare type, 0 to 5 */
    uint16_t koffset; /* offset of the key bytes in a record */
    uint16_t klen;    /* key length in bytes */
    uint16_t pos;     /* current position in the entry array (memory only) */
    uint16_t curlen;  /* length of the current record (memory only) */
} IsamKey;

/*
 * The data file header and the open-file handle in one. A zero-initialised handle is
 * closed. The header on disk is encoded field by field; this struct is never copied to
 * or from a file as it stands.
 */
typedef struct IsamFile {
    char magic[4];             /* "isam" */
    struct IsamStream *stream; /* null while the handle is closed */
    char name[22];             /* data file name as last opened or created */
    uint16_t reclen;           /* fixed record length, 0 for any length */
    uint16_t maxrec;           /* most records the file may hold */
    uint16_t nrec;             /* live records */
    uint16_t dirty;            /* non-zero: the index file lags behind */
    uint32_t freehead;         /* offset of the most recently freed frame, or 0 */
    uint32_t eod;              /* where the next appended frame starts */
    uint16_t nkeys;            /* defined keys, 0 to ISAM_MAX_KEYS */
    IsamKey keys[ISAM_MAX_KEYS];
} IsamFile;

/* Creation parameters of one key. */
typedef struct IsamKeyDef {
    uint16_t kattr, ktype, koffset, klen;
} IsamKeyDef;

/* Creation parameters of a record file. */
typedef struct IsamDef {
    const char *name; /* base name */
    uint16_t reclen, maxrec, nkeys;
    IsamKeyDef keys[ISAM_MAX_KEYS];
} IsamDef;

/*
 * The status of the last operation on a file: 0 (ISAM_OKAY) or one of the codes above.
 * Every operation on a file sets it; the accessors (isam_record_count, isam_record_max,
 * isam_record_length, isam_ok, isam_message) leave it alone. It is one word for the whole
 * program: threads that call the library at once need a lock of the caller's.
 */
extern uint16_t isam_status;

/*
 * Opens the record file `name` (a base name) into `f`,
 * which must be closed: zero-initialised or closed by isam_close (opening an open handle
 * again loses its file). Opens it beside other handles, readers and a writer alike, reads the
 * header and loads every key's entry array, as the last checkpoint left them. Sets
 * isam_status: 0; 1 when the data file is missing, cannot be opened for reading and writing or
 * is not a regular file; 3 when the header is short, lacks the magic or breaks an invariant,
 * when the index file is missing, damaged or not a regular file, when a journal "<base>.jnl"
 * that an earlier version left beside it is not a regular file, or while a creation or a
 * reorganization holds the file alone (or another handle's checkpoint does not end within the
 * wait, at least 2 seconds; isam_busy() then says so); 12 when the file is dirty (a writer
 * died: its header names a log of changes that no live writer holds, or is marked by a
 * checkpoint cut off half way, or a journal entry of an earlier version lies in the data file
 * past its end of data or beside it), which isam_reorganize repairs; 11 when the process has no
 * file descriptor left. After a failure the handle is closed and owns nothing; its header
 * fields may have changed.
 */
void isam_open(IsamFile *f, const char *name);

/*
 * Opens as isam_open does, with `name` relative to the folder `dirfd` (a directory
 * descriptor, or AT_FDCWD of <fcntl.h> for the current folder; the handle keeps a
 * descriptor of its own, so the caller may close `dirfd` at once). `flags` is 0 or
 * ISAM_READ_ONLY: the data file is then opened for reading only, and read as any handle
 * reads it, so that a write-protected file or a read-only mount opens; every change reports
 * 11 and writes nothing, isam_flush writes nothing, and the close writes nothing. With
 * ISAM_WAIT_MS(ms), opening waits up to `ms` for a creation or a reorganization to end, and
 * every change through the handle as long for another writer to be done (its flush or its
 * close). A read or an opening waits for another handle's checkpoint, and a checkpoint for
 * the reads of other handles, at least 2 seconds whatever the wait: each takes milliseconds.
 * With ISAM_NO_SYNC the handle forces none of its changes onto the disk. Flags combine by |.
 * Sets isam_status as isam_open does; 11 for an unknown flag.
 */
void isam_open_at(IsamFile *f, int dirfd, const char *name, unsigned flags);

/*
 * Makes the file clean when it changed (a checkpoint: the changes since the last one written
 * into the frames, the index file saved, the dirty mark cleared; docs/file-format.md, section
 * 7b), writes the header (unless another handle is writing the file), and releases the
 * arrays, the map and the locks; it is on the disk when it returns, unless the handle was
 * opened with ISAM_NO_SYNC. The handle is closed whatever the outcome. Returns isam_status: 0,
 * or 11 when the checkpoint failed (also when the read calls of other handles did not let it
 * begin within 2 seconds: isam_busy() then says so) or a read or write of the data file failed
 * earlier; the file then opens with 12 until it is reorganized, which brings back every change
 * acknowledged. On a closed handle it sets 2 and returns 0.
 */
uint16_t isam_close(IsamFile *f);

/*
 * Closes as isam_close does, but through the data file opened again by the handle's name:
 * for a handle whose open file is no longer to be trusted. The old file stays open, and its
 * locks held, until the close is done. When the data file cannot be opened again it sets 11,
 * returns 0 and the handle stays open. On a closed handle it sets 2 and returns 0.
 * Otherwise returns the close's status.
 */
uint16_t isam_reopen_close(IsamFile *f);

/*
 * Makes the file on disk clean and keeps the handle open: when it changed, a checkpoint as
 * isam_close makes; a clean file is not written. Once clean, and on the disk unless the
 * handle was opened with ISAM_NO_SYNC (docs/file-format.md, section 7b), the handle is the
 * file's writer no more, so another handle may write it. Returns isam_status: 0 only when the
 * file is then clean; 11 when the checkpoint failed, as after a failed read or write of the
 * data file (the file then stays dirty), when the read calls of other handles did not let it
 * begin within 2 seconds (isam_busy() then says so; nothing was written, and a flush may try
 * again), or when the writer's lock could not be let go of. A read-only handle, or a
 * child's copy after fork(), writes nothing: 0 when the file was clean, else 11. On a
 * closed handle it sets 2 and returns 0.
 */
uint16_t isam_flush(IsamFile *f);

/* The number of live records, and the most the file may hold. They test nothing (a
 * closed handle gives what its fields hold) and leave isam_status alone. */
uint16_t isam_record_count(const IsamFile *f);
uint16_t isam_record_max(const IsamFile *f);

/*
 * The fixed record length of a file of fixed-length records; otherwise the length of key
 * `key`'s current record: 0 before the key has read one, and 0 for a key number outside 0
 * to ISAM_MAX_KEYS - 1. After a read that reported 13 it is the size the record needs.
 * Leaves isam_status alone.
 */
uint16_t isam_record_length(const IsamFile *f, int16_t key);

/* 1 when isam_status is 0, else 0. */
int isam_ok(void);

/*
 * 1 when the last operation that set isam_status failed only because another handle, in
 * this program or another, holds the file (opening while a creation or a reorganization holds
 * it alone: 3; a change while another handle is the writer, a creation or a reorganization
 * while it is open elsewhere: 11; a read, a flush or a close that another handle's checkpoint
 * or read calls kept waiting past 2 seconds: 11, an opening: 3); else 0. Trying again later,
 * or waiting (ISAM_WAIT_MS), may succeed. Leaves isam_status alone.
 */
int isam_busy(void);

/* The text of a status code ("unknown error" for a code above 14); never null, never to
 * be freed. Leaves isam_status alone. */
const char *isam_message(uint16_t code);

/*
 * Why a call reported `status`, as one sentence that names what the files show and, where
 * there is one, the way out: the data file missing, write-protected, not a regular file or
 * of a name too long for the system; not a record file; cut short or damaged (and how to
 * keep the records that remain); the index file missing or of the wrong length; the file
 * dirty (and how to reorganize it); a journal that compacting cannot use; a change through
 * a handle opened read-only ("attempt to write a read-only record file"); another program
 * holding the file. Pass the handle `f` the call went through (null for opening, creation
 * and reorganization) and the name and folder (`dirfd`, or AT_FDCWD) that the call was
 * given; call it right after that call, as isam_busy() is read. Looks at the files without
 * a lock and writes nothing; where they show nothing more, the text is isam_message(status).
 * Writes at most `size` bytes, the closing NUL included, into `buf` (nothing when `size` is
 * 0) and returns the length of the whole text, as snprintf does. Leaves isam_status alone.
 */
size_t isam_reason(const IsamFile *f, int dirfd, const char *name, uint16_t status, char *buf,
                   size_t size);

/*
 * Reads or writes a record under key `key` (0 to nkeys - 1; each key keeps its own
 * position) by `mode` (0 to ISAM_SYNC). Reading modes fill buf with at most `size` bytes;
 * ISAM_INSERT and ISAM_UPDATE take `size` bytes of buf as the record; a file of
 * fixed-length records puts its reclen in place of `size` in every mode. Where the size
 * describes the buffer, a size that ends before a key field the mode reads is refused with
 * 11 and changes nothing. For ISAM_DELETE and ISAM_SYNC only the key fields of buf are read
 * and the size plays no part: the caller must pass a buffer that holds every key field,
 * whatever size it passes.
 *
 * Sets isam_status: 2 on a closed handle, 9 for a key number out of range, 11 for a mode
 * outside 0 to ISAM_SYNC, 5 for any read, delete, update or sync on an empty file. The
 * modes: ISAM_FIRST, ISAM_LAST, ISAM_CURRENT, ISAM_NEXT, ISAM_PREV read by position (6 when
 * it cannot move, the position left where it was). ISAM_FIND reads the first record whose
 * key field equals buf's; with none it reads the nearest following (or the last) and sets
 * 8. A record longer than `size` sets 13: the position has moved, the buffer is untouched
 * and isam_record_length tells the length needed. ISAM_INSERT adds the record and puts
 * every key on it (4 when full, 11 for a record of 32760 bytes or more). ISAM_DELETE
 * removes and ISAM_UPDATE rewrites the key's current record (10 when buf's key field is not
 * the current entry's; for update 14 when `size` differs from the current record's length,
 * which is 0 while nothing has been read, and 8 when nothing has been read and `size` is 0).
 * A change is one record of the log inside the data file, in one write call and with no
 * sync; reads through the handle see it at once, and the frames and the index file on the
 * disk take it at the next flush or close (or when the log reaches its bound: see
 * docs/file-format.md, section 7).
 * ISAM_SYNC puts every other key on the key's current record and writes nothing.
 *
 * A handle's first change (insert, delete, update) makes it the file's one writer: while
 * another handle is the writer it sets 11 (isam_busy() says so) and nothing changes, not even a
 * position; the handle reads on. A handle that is not the writer reads the file as the
 * writer's last checkpoint left it, and takes in a newer one at its next read (every key back
 * on its entry, or on the last entry not above it where that entry is gone). A change sets 12
 * when the file holds the log of a writer that died, and a read when it finds a checkpoint that
 * its writer did not finish. A failed read or write of the data file sets 11 and is sticky:
 * every later operation that tests it reports 11 until the close, which keeps the file dirty.
 */
void isam_access(IsamFile *f, void *buf, uint16_t size, int16_t key, int16_t mode);

/*
 * Creates an empty record file pair from `def` and opens nothing. A new data file appears at
 * its name whole or not at all; an existing file of that name is replaced without asking, in
 * one step (the new file is made under a hidden name and renamed over it), and a journal
 * left beside it removed: a kill or a power loss leaves the old file or the new one. Sets
 * isam_status: 0; 11, touching no file, when def or its name is null, the parameters break an
 * invariant that opening checks, or another handle has the file open (isam_busy() then says so); 11
 * when a file cannot be created or written.
 */
void isam_create(const IsamDef *def);

/*
 * Opens the file named by def->name into the closed handle `f`; only when its data file is
 * missing (status 1) creates it from `def` and opens it. A damaged or dirty file is never
 * replaced: its open status (3 or 12) stays; neither is a file that another program creates
 * meanwhile, which is opened instead (on a file system without hard links the file is made
 * as isam_create makes it, which cannot tell). isam_status is that of the last open.
 */
void isam_open_or_create(IsamFile *f, const IsamDef *def);

/* isam_create and isam_open_or_create with def->name relative to the folder `dirfd` (or
 * AT_FDCWD). For isam_create_at `flags` is 0, ISAM_NO_SYNC or a wait (ISAM_WAIT_MS); for
 * isam_open_or_create_at it is that of isam_open_at (a file created there is then opened
 * read only). 11 for other flags. */
void isam_create_at(int dirfd, const IsamDef *def, unsigned flags);
void isam_open_or_create_at(IsamFile *f, int dirfd, const IsamDef *def, unsigned flags);

/*
 * Compacts the record file `name` without a handle: copies the live records through
 * "isam.tmp" in the current directory, puts the copy in the data file's place in one step,
 * then rebuilds and saves the index, on the disk when it returns; a dirty file (a died
 * writer's, or one whose journal holds a complete entry, which it first writes into its
 * record) becomes clean. Sets
 * isam_status: 0; 1 when the data file does not open; 11 for any other failure (damaged
 * frames, a journal it cannot use, another handle holding the file open (isam_busy() then
 * says so), a failed write), with the original pair untouched; "isam.tmp" may be left
 * behind.
 */
void isam_reorganize(const char *name);

/* isam_reorganize with `name` relative to the folder `dirfd` (or AT_FDCWD), through
 * "isam.tmp" in that folder. `flags` is 0, ISAM_NO_SYNC or a wait (ISAM_WAIT_MS), combined
 * by |: 11 otherwise, touching nothing. */
void isam_reorganize_at(int dirfd, const char *name, unsigned flags);

/* The library's version as text, "MAJOR.MINOR.PATCH" (for example "1.0.0"). */
const char *isam_version(void);

#ifdef __cplusplus
}
#endif

#endif /* ISAM_ISAM_H */
