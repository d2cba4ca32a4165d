// Building blocks shared by the library's source files. Internal blocks report success
// by their result (1 or 0, or true/false) and leave isam_status to the public operation
// that called them.
#pragma once

#include <cstdint>

#include "isam/export.h"
#include "isam/io.h"
#include "isam/isam.h"

// Size of a name buffer: ISAM_NAME_MAX characters, ".dat" and the terminating NUL.
constexpr int kIsamNameSize = 22;
constexpr uint16_t kIsamDirtyMark = 0xFFFF;
// Record data stays below this length, so that a frame stays below 32768 bytes.
constexpr uint32_t kIsamRecordLimit = 32760;
// Length of a frame's link and datalen words.
constexpr uint32_t kIsamFrameHead = 8;

using IsamCompare = int16_t (*)(const uint8_t *a, const uint8_t *b, uint16_t klen);
extern const IsamCompare isam_compare_table[6];

// --- header and names (header.cpp, names.cpp) ---
namespace isam {
void encode_header(const IsamFile *f, uint8_t *out);  // ISAM_HEADER_SIZE bytes
void decode_header(const uint8_t *in, IsamFile *f);   // disk fields only; references nulled
bool has_magic(const IsamFile *f);
// True when the header keeps every invariant that the library's blocks rely on.
bool header_is_sound(const IsamFile *f);
// Bytes of one key's entry array, sized by maxrec.
uint32_t index_block_size(const IsamFile *f, int key);
inline uint32_t entry_size(const IsamKey &k) {
    return k.klen + 4u;
}
// True when every key field lies within the first `size` bytes of a record.
bool keys_fit(const IsamFile *f, uint32_t size);
// Marks the file dirty before its data changes; writes the header the first time.
bool mark_dirty(IsamFile *f);
}  // namespace isam

void isam_write_header(IsamFile *f);
void isam_data_name(char *out, const char *base);
// The data file's name with its last three characters replaced by `extension` (3 letters).
void isam_sibling_name(char *out, const char *data_name, const char *extension);
void isam_index_name(char *out, const IsamFile *f);

// --- memory blocks (memory.cpp) ---
void *isam_alloc(uint16_t size);
void isam_free(void *block);
namespace isam {
// Test hook: the n-th block request from now on fails (1 is the next); 0 disables.
void fail_alloc(long n);
long alloc_count();
}  // namespace isam

// --- the index file (index_file.cpp) ---
int isam_load_index(IsamFile *f);
int isam_save_index(IsamFile *f);
int isam_release_index(IsamFile *f);

// --- keys and search (compare.cpp, search.cpp) ---
uint32_t isam_entry_offset(const uint8_t *offset_bytes);
int16_t isam_key_compare(const IsamFile *f, const uint8_t *a, const uint8_t *b, int key);
int isam_search(const uint8_t *index, const uint8_t *key, uint16_t klen, uint16_t n,
                IsamCompare compare, uint32_t record, uint16_t *pos);
// Inserts one entry behind every entry equal to it; returns the slot it took.
uint16_t isam_index_insert(uint8_t *index, const uint8_t *key, uint16_t klen, uint16_t n,
                           IsamCompare compare, uint32_t record);
void isam_index_remove(uint8_t *index, uint16_t pos, uint16_t n, uint16_t klen);
void isam_index_add(IsamFile *f, const uint8_t *record_image, uint32_t record);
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

// --- the update journal (journal.cpp) ---
namespace isam {
// The journal of data file `data_name` ("<base>.dat" gives "<base>.jnl").
void journal_name(char *out, const char *data_name);
// Records the new data of the record at `record` before it is overwritten in place. False
// when the journal cannot be written, or holds an entry that may still be needed.
bool journal_begin(IsamFile *f, uint32_t record, const uint8_t *data, uint16_t size);
// Clears the entry once the record is overwritten. False when it stays.
bool journal_end(IsamFile *f);
// The record's write failed: the entry stays, for reorganization to complete the update,
// and no later update replaces it.
void journal_hold(IsamFile *f);
// At the handle's close: closes the journal and removes it; false, and the journal kept,
// when an entry may be pending (the file then opens with "file is dirty").
bool journal_close(IsamFile *f);
enum class JournalState { absent, present, unknown };
// Whether journal `name` holds an entry (present) or is missing or clear (absent).
JournalState journal_state(const char *name);
// Removes a journal left from an earlier file of that name; true when none is left.
bool journal_discard(const char *data_name);
// Completes the update that a complete journal records on the data file whose (sound)
// header is `header`, and removes the journal. False when the journal cannot be read, is
// not one the library writes, or names no live frame of its length below eod.
bool journal_replay(const char *data_name, const IsamFile &header);
}  // namespace isam

// --- reads and writes (read.cpp, write.cpp) ---
void isam_fetch(IsamFile *f, uint8_t *buf, int key, uint16_t size);
void isam_read_data(IsamFile *f, uint8_t *buf, uint32_t record, uint16_t length);
void isam_insert(IsamFile *f, const uint8_t *buf, uint16_t size, int key);
void isam_delete(IsamFile *f, const uint8_t *buf, uint16_t size, int key);
void isam_update(IsamFile *f, const uint8_t *buf, uint16_t size, int key);
void isam_sync(IsamFile *f, const uint8_t *buf, uint16_t size, int key);
