// SPDX-License-Identifier: MIT
// The 208-byte data file header, coded field by field, and its invariants.
#include "isam/header.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "isam/coding.h"
#include "isam/format.h"
#include "isam/io.h"
#include "isam/names.h"

namespace isam {

// Writes each field at its own offset, so the image does not depend on how the compiler lays out
// IsamFile. Callers hand in an uninitialized array that then goes to disk or into a memcmp, so a
// header byte left unset here would carry stray stack contents. The references go out as 0;
// encode_as afterwards puts the log's place, its salt and the generation into three of those
// fields.
void encode_header(const IsamFile *f, uint8_t *out) {
    std::memcpy(out + header_at::magic, f->magic, sizeof f->magic);
    encode_fixed32(out + header_at::stream, 0);  // memory-only reference
    std::memcpy(out + header_at::name, f->name, sizeof f->name);
    encode_fixed16(out + header_at::reclen, f->reclen);
    encode_fixed16(out + header_at::maxrec, f->maxrec);
    encode_fixed16(out + header_at::nrec, f->nrec);
    encode_fixed16(out + header_at::dirty, f->dirty);
    encode_fixed32(out + header_at::freehead, f->freehead);
    encode_fixed32(out + header_at::eod, f->eod);
    encode_fixed16(out + header_at::nkeys, f->nkeys);
    // Codes the slots past nkeys too: the salt and the generation lie in slots 0 and 9 however few
    // keys the file has.
    for (int k = 0; k < ISAM_MAX_KEYS; ++k) {
        uint8_t *slot = out + header_at::keys + k * kKeySlotSize;
        const IsamKey &key = f->keys[k];
        encode_fixed32(slot + key_slot_at::index, 0);  // memory-only reference
        encode_fixed16(slot + key_slot_at::kattr, key.kattr);
        encode_fixed16(slot + key_slot_at::ktype, key.ktype);
        encode_fixed16(slot + key_slot_at::koffset, key.koffset);
        encode_fixed16(slot + key_slot_at::klen, key.klen);
        encode_fixed16(slot + key_slot_at::pos, key.pos);
        encode_fixed16(slot + key_slot_at::curlen, key.curlen);
    }
}

// Takes the values as they stand and checks none of them, so nkeys may exceed the array until
// header_is_sound has passed. Decoding over an IsamFile in use would lose its stream and its index
// blocks, since both references are overwritten with null. What the disk holds in those fields has
// to be taken from the raw image, through log_place_in and generation_of.
void decode_header(const uint8_t *in, IsamFile *f) {
    std::memcpy(f->magic, in + header_at::magic, sizeof f->magic);
    f->stream = nullptr;
    std::memcpy(f->name, in + header_at::name, sizeof f->name);
    f->name[sizeof f->name - 1] = '\0';  // never leave an unterminated name behind
    f->reclen = decode_fixed16(in + header_at::reclen);
    f->maxrec = decode_fixed16(in + header_at::maxrec);
    f->nrec = decode_fixed16(in + header_at::nrec);
    f->dirty = decode_fixed16(in + header_at::dirty);
    f->freehead = decode_fixed32(in + header_at::freehead);
    f->eod = decode_fixed32(in + header_at::eod);
    f->nkeys = decode_fixed16(in + header_at::nkeys);
    for (int k = 0; k < ISAM_MAX_KEYS; ++k) {
        const uint8_t *slot = in + header_at::keys + k * kKeySlotSize;
        IsamKey &key = f->keys[k];
        key.index = nullptr;
        key.kattr = decode_fixed16(slot + key_slot_at::kattr);
        key.ktype = decode_fixed16(slot + key_slot_at::ktype);
        key.koffset = decode_fixed16(slot + key_slot_at::koffset);
        key.klen = decode_fixed16(slot + key_slot_at::klen);
        key.pos = decode_fixed16(slot + key_slot_at::pos);
        key.curlen = decode_fixed16(slot + key_slot_at::curlen);
    }
}

bool has_magic(const IsamFile *f) {
    return std::memcmp(f->magic, kMagic, sizeof kMagic) == 0;
}

// Room for maxrec entries, not nrec: load_index allocates this much but fills only the first nrec
// entries, as the index file holds no more than those.
uint32_t index_block_size(const IsamFile *f, int key) {
    return static_cast<uint32_t>(f->maxrec) * entry_size(f->keys[key]);
}

// Loops to nkeys without a clamp, so the header must already be known to have at most
// ISAM_MAX_KEYS keys. With no keys, any size fits.
bool keys_fit(const IsamFile *f, uint32_t size) {
    for (int k = 0; k < f->nkeys; ++k) {
        // Summed in 32 bits: koffset 65530 with klen 10 ends at 65540 rather than wrapping to 4. A
        // field that ends exactly at `size` fits.
        if (static_cast<uint32_t>(f->keys[k].koffset) + f->keys[k].klen > size) return false;
    }
    return true;
}

namespace {

std::string num(uint64_t v) {
    return std::to_string(v);
}

// Calls `broken` once for each rule the header breaks, with a function that says how. The
// sentence is built only when asked for: opening checks every header and needs none.
template <class Broken>
void visit_rules(const IsamFile &h, Broken &&broken) {
    if (h.nkeys > ISAM_MAX_KEYS) {
        // The function handed over refers to locals of this call, so `broken` must call it before
        // returning or not at all, and never keep it.
        broken([&] { return "nkeys is " + num(h.nkeys) + ", above " + num(ISAM_MAX_KEYS); });
    }
    // Too many keys does not end the check: the slots that exist are still examined, and the clamp
    // keeps the loop inside the array.
    for (int k = 0; k < std::min<int>(h.nkeys, ISAM_MAX_KEYS); ++k) {
        const IsamKey &key = h.keys[k];
        auto name = [k] { return "key " + num(k) + ": "; };
        if (key.ktype > ISAM_KEY_PAGE) {
            broken([&] {
                return name() + "compare type " + num(key.ktype) + " is above " +
                       num(ISAM_KEY_PAGE);
            });
        }
        if (key.klen == 0) broken([&] { return name() + "klen is 0"; });
        if (key.ktype == ISAM_KEY_PAGE && key.klen < kPageKeyBytes) {
            broken(
                [&] { return name() + "page key shorter than " + num(kPageKeyBytes) + " bytes"; });
        }
        // An entry array is one memory block.
        uint32_t block = index_block_size(&h, k);
        if (block > kEntryArrayMax) {
            broken([&] {
                return name() + "maxrec x (klen + " + num(kEntryOffsetSize) + ") = " + num(block) +
                       " is above " + num(kEntryArrayMax);
            });
        }
        // With reclen 100, a key at koffset 90 may have klen 10 (it ends at 100), while klen 11
        // ends at 101 and breaks the rule. A reclen of 0 gives no length to compare with, so the
        // test is skipped; keys_fit makes it against a given size.
        uint32_t field_end = uint32_t{key.koffset} + key.klen;
        if (h.reclen != 0 && field_end > h.reclen) {
            broken([&] {
                return name() + "field ends at " + num(field_end) + ", past reclen " +
                       num(h.reclen);
            });
        }
    }
    // Equality is allowed: the file is then full. A larger nrec would make load_index read past
    // the end of a block sized by maxrec.
    if (h.nrec > h.maxrec) {
        broken([&] { return "nrec " + num(h.nrec) + " is above maxrec " + num(h.maxrec); });
    }
    // No record of that length could ever be written.
    if (h.reclen >= kRecordLimit) {
        broken([&] { return "reclen " + num(h.reclen) + " is not below " + num(kRecordLimit); });
    }
    // An eod equal to the header's size is a file with no frames, as new_header makes it.
    if (h.eod < ISAM_HEADER_SIZE) {
        broken([&] { return "eod " + num(h.eod) + " is below " + num(ISAM_HEADER_SIZE); });
    }
}

}  // namespace

void header_rules(const IsamFile &h, const std::function<void(std::string)> &broken) {
    visit_rules(h, [&broken](auto &&say) { broken(say()); });
}

IsamFile new_header(const IsamDef &def) {
    IsamFile h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    if (def.name) isam::data_name(h.name, def.name);
    h.reclen = def.reclen;
    h.maxrec = def.maxrec;
    h.nkeys = def.nkeys;
    h.eod = ISAM_HEADER_SIZE;
    for (int k = 0; k < std::min<int>(def.nkeys, ISAM_MAX_KEYS); ++k) {
        h.keys[k].kattr = def.keys[k].kattr;
        h.keys[k].ktype = def.keys[k].ktype;
        h.keys[k].koffset = def.keys[k].koffset;
        h.keys[k].klen = def.keys[k].klen;
    }
    return h;
}

bool header_is_sound(const IsamFile *f) {
    bool sound = true;
    // Never calls the function it is given, so no sentence is built, and shares its rules with
    // header_rules, so the two cannot disagree.
    visit_rules(*f, [&sound](auto &&) { sound = false; });
    return sound;
}

// A short read leaves `f` and `log` untouched, but a wrong magic is noticed only after both have
// been filled, so their contents mean nothing after false. True vouches for the magic alone; the
// other rules are left to header_is_sound.
bool read_header(io::File *data, IsamFile *f, LogPlace *log) {
    uint8_t image[ISAM_HEADER_SIZE];
    if (io::read_at(data, 0, image, sizeof image) != sizeof image) return false;
    decode_header(image, f);
    if (log) *log = log_place_in(image);
    return has_magic(f);
}

// One write call inside the first page: a program killed during it leaves the old header
// or the new one, never a mix (see the write order, docs/file-format.md section 7c).
namespace {

void encode_as(const IsamFile *f, uint16_t dirty, const LogPlace &log, uint32_t generation,
               uint8_t *image) {
    // Has to come first: it writes f->dirty and zeroes the reference fields, which the lines below
    // replace. Taking the mark as a parameter lets the disk carry a different one from the
    // handle's without changing `f`.
    encode_header(f, image);
    encode_fixed16(image + header_at::dirty, dirty);
    encode_fixed32(image + header_at::stream, log.at);
    encode_fixed32(image + header_at::keys + key_slot_at::index, log.salt);
    encode_fixed32(image + kGenerationAt, generation);
}

}  // namespace

uint32_t generation_of(const uint8_t *image) {
    return decode_fixed32(image + kGenerationAt);
}

LogPlace log_place_in(const uint8_t *image) {
    return {decode_fixed32(image + header_at::stream),
            decode_fixed32(image + header_at::keys + key_slot_at::index)};
}

// Compares whole images, so a difference in any field counts: the same header with generation 5 on
// disk and 6 asked for does not match.
bool header_matches(const IsamFile *f, const uint8_t *image, uint16_t dirty, const LogPlace &log,
                    uint32_t generation) {
    uint8_t ours[ISAM_HEADER_SIZE];
    encode_as(f, dirty, log, generation, ours);
    return std::memcmp(ours, image, sizeof ours) == 0;
}

// Asks for no sync: a caller that needs the header to be durable follows it with io::barrier, as
// save_index does.
bool write_header_as(const IsamFile *f, io::File *data, uint16_t dirty, const LogPlace &log,
                     uint32_t generation) {
    uint8_t image[ISAM_HEADER_SIZE];
    encode_as(f, dirty, log, generation, image);
    io::Piece piece{image, sizeof image};
    return io::write_at(data, 0, &piece, 1);
}

}  // namespace isam
