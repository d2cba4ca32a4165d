// SPDX-License-Identifier: MIT
// The data file's header, coded field by field (format.h has its layout), and its
// invariants.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "isam/format.h"
#include "isam/io.h"
#include "isam/isam.h"

namespace isam {

// The header of a new, empty file made by `def`; every field without meaning holds zero
// bytes. Without a name (null) the name field stays empty. Keys past ISAM_MAX_KEYS are
// left out, while nkeys says how many were asked for, so the header breaks a rule then.
IsamFile new_header(const IsamDef &def);
void encode_header(const IsamFile *f, uint8_t *out);  // ISAM_HEADER_SIZE bytes
void decode_header(const uint8_t *in, IsamFile *f);   // disk fields only; references nulled
bool has_magic(const IsamFile *f);
// Reads and decodes the header at the start of `data`; false when it cannot be read whole
// or does not begin with the magic. `log`, when given, receives where the header says the
// file's log lies and its salt (0 and 0: none said).
struct LogPlace {
    uint32_t at = 0;    // the stream field
    uint32_t salt = 0;  // key slot 0's index field
};
// Where the header counts the checkpoints made while other handles had the file open: key
// slot 9's index field, memory-only like the rest (0 when no other handle was open, as in a
// file that one handle wrote and closed). A handle that reads beside a writer compares it:
// every checkpoint that another handle could see changes it.
constexpr int kGenerationAt = header_at::keys + 9 * kKeySlotSize + key_slot_at::index;
uint32_t generation_of(const uint8_t *image);
// The generation after `g`: never 0.
inline uint32_t next_generation(uint32_t g) {
    return g + 1 == 0 ? 1 : g + 1;
}
// True when the header `f` names a log of `log`'s place: a log lies past the data. (The
// original programs leave whatever their memory held in these fields, which no log of
// theirs follows: a log counts only where its first record proves it, see read_log.)
inline bool names_log(const IsamFile &f, const LogPlace &log) {
    return log.at != 0 && log.at >= f.eod;
}
bool read_header(io::File *data, IsamFile *f, LogPlace *log = nullptr);
// The header's invariants, which the library relies on: `broken` is called once for each
// rule the header breaks, with a sentence that says how (the checker lists them).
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
// Writes the header `f` to the data file `data`; false (and the file's error flag raised)
// when it could not be written whole. It carries `dirty` as its mark, where the file's log
// lies and its salt (`log`), and the generation, in fields that are memory-only (0 there: no
// log, no generation).
bool write_header_as(const IsamFile *f, io::File *data, uint16_t dirty, const LogPlace &log,
                     uint32_t generation = 0);
// Where the header image `image` says the file's log lies, and its salt.
LogPlace log_place_in(const uint8_t *image);
// True when `image` (a header as read) holds the very bytes that write_header_as(f, data,
// dirty, log, generation) would write.
bool header_matches(const IsamFile *f, const uint8_t *image, uint16_t dirty, const LogPlace &log,
                    uint32_t generation);
// The header as the handle holds it, with no log: as a clean file, or a copy, has it.
inline bool write_header(const IsamFile *f, io::File *data, uint32_t generation = 0) {
    return write_header_as(f, data, f->dirty, {}, generation);
}

}  // namespace isam
