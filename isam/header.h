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
// when it could not be written whole. It carries `dirty` as its mark, and where the file's
// log lies and its salt (`log`) in fields that are memory-only in a file without a log,
// which holds 0 there.
bool write_header_as(const IsamFile *f, io::File *data, uint16_t dirty, const LogPlace &log);
// The header as the handle holds it, with no log: as a clean file, or a copy, has it.
inline bool write_header(const IsamFile *f, io::File *data) {
    return write_header_as(f, data, f->dirty, {});
}

}  // namespace isam
