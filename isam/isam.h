/*
 * Record file library: indexed sequential record files.
 *
 * A record file is a pair of files named after one base name (a DOS path without
 * extension, at most ISAM_NAME_MAX characters): the data file "<base>.dat" holds a
 * 208-byte header and the records, each in a length-framed frame; the index file
 * "<base>.idx" holds one sorted entry array per key. While a file is open every key's
 * entry array lives in memory.
 *
 * Every operation on a file sets the global status word isam_status (0 on success);
 * isam_message turns a status into text. The library never prints and never ends the
 * program. This header compiles as C and as C++.
 *
 * Several handles, in one program or in several, may open one file: an open handle holds a
 * shared lock on the data file, and a handle's first change takes it alone. isam_open
 * reports 3 while another handle is writing the file; a change, isam_create and
 * isam_reorganize report 11, changing nothing, while another handle has it open (see
 * docs/behaviour.md). Reads come from a memory map of the data file that lives as long
 * as the handle: a foreign program that shortens a data file while it is open here can
 * end the reading program, as with every memory-mapped store.
 */
#ifndef ISAM_ISAM_H
#define ISAM_ISAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sizes and limits. */
#define ISAM_HEADER_SIZE 208
#define ISAM_MAX_KEYS 10
#define ISAM_NAME_MAX 17
#define ISAM_LIVE 0xFFFFFFFFu
#define ISAM_RECORD_LIMIT 32760 /* a record is shorter than this */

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

/* Key compare types. */
#define ISAM_KEY_SIGNED 0   /* little-endian two's-complement integer */
#define ISAM_KEY_UNSIGNED 1 /* little-endian unsigned integer */
#define ISAM_KEY_NONE 2     /* every key equal: insertion order */
#define ISAM_KEY_NOCASE 3   /* zero-terminated text, A-Z without case */
#define ISAM_KEY_BYTES 4    /* bytes, unsigned, first byte first */
#define ISAM_KEY_PAGE 5     /* host byte, 32-bit page number, frame byte */

/* The open data file; opaque to callers. */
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
    const char *name; /* base name, at most ISAM_NAME_MAX characters */
    uint16_t reclen, maxrec, nkeys;
    IsamKeyDef keys[ISAM_MAX_KEYS];
} IsamDef;

extern uint16_t isam_status;

void isam_open(IsamFile *f, const char *name);
uint16_t isam_close(IsamFile *f);
uint16_t isam_reopen_close(IsamFile *f);
uint16_t isam_flush(IsamFile *f);
uint16_t isam_record_count(const IsamFile *f);
uint16_t isam_record_max(const IsamFile *f);
uint16_t isam_record_length(const IsamFile *f, int16_t key);
int isam_ok(void);
const char *isam_message(uint16_t code);
/*
 * Reads or writes a record under key `key` by `mode`. Reading modes fill buf with at most
 * `size` bytes; ISAM_INSERT and ISAM_UPDATE take `size` bytes of buf as the record; a file
 * of fixed-length records puts its reclen in place of `size`. For ISAM_DELETE and ISAM_SYNC
 * only the key fields of buf are read and the size plays no part: the caller must pass a
 * buffer that holds every key field, whatever size it passes.
 */
void isam_access(IsamFile *f, void *buf, uint16_t size, int16_t key, int16_t mode);
void isam_create(const IsamDef *def);
void isam_open_or_create(IsamFile *f, const IsamDef *def);
void isam_reorganize(const char *name);

/* The library's version as text, "MAJOR.MINOR.PATCH" (for example "1.0.0"). */
const char *isam_version(void);

#ifdef __cplusplus
}
#endif

#endif /* ISAM_ISAM_H */
