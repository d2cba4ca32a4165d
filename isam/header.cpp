// The 208-byte data file header, coded field by field, and its invariants.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "isam/coding.h"
#include "isam/internal.h"

namespace isam {
namespace {

// Offsets of the header fields.
constexpr int kMagic = 0;
constexpr int kStream = 4;
constexpr int kName = 8;
constexpr int kReclen = 30;
static_assert(kReclen == kName + kIsamNameSize, "the name field runs up to reclen");
constexpr int kMaxrec = 32;
constexpr int kNrec = 34;
constexpr int kDirty = 36;
constexpr int kFreehead = 38;
constexpr int kEod = 42;
constexpr int kNkeys = 46;
constexpr int kKeys = 48;
constexpr int kKeySize = 16;
// Offsets within a key slot.
constexpr int kIndex = 0;
constexpr int kKattr = 4;
constexpr int kKtype = 6;
constexpr int kKoffset = 8;
constexpr int kKlen = 10;
constexpr int kPos = 12;
constexpr int kCurlen = 14;

constexpr uint32_t kBlockMax = 65535;
constexpr uint16_t kPageKeyBytes = 6;

}  // namespace

void encode_header(const IsamFile *f, uint8_t *out) {
    std::memcpy(out + kMagic, f->magic, sizeof f->magic);
    encode_fixed32(out + kStream, 0);  // memory-only reference
    std::memcpy(out + kName, f->name, sizeof f->name);
    encode_fixed16(out + kReclen, f->reclen);
    encode_fixed16(out + kMaxrec, f->maxrec);
    encode_fixed16(out + kNrec, f->nrec);
    encode_fixed16(out + kDirty, f->dirty);
    encode_fixed32(out + kFreehead, f->freehead);
    encode_fixed32(out + kEod, f->eod);
    encode_fixed16(out + kNkeys, f->nkeys);
    for (int k = 0; k < ISAM_MAX_KEYS; ++k) {
        uint8_t *slot = out + kKeys + k * kKeySize;
        const IsamKey &key = f->keys[k];
        encode_fixed32(slot + kIndex, 0);  // memory-only reference
        encode_fixed16(slot + kKattr, key.kattr);
        encode_fixed16(slot + kKtype, key.ktype);
        encode_fixed16(slot + kKoffset, key.koffset);
        encode_fixed16(slot + kKlen, key.klen);
        encode_fixed16(slot + kPos, key.pos);
        encode_fixed16(slot + kCurlen, key.curlen);
    }
}

void decode_header(const uint8_t *in, IsamFile *f) {
    std::memcpy(f->magic, in + kMagic, sizeof f->magic);
    f->stream = nullptr;
    std::memcpy(f->name, in + kName, sizeof f->name);
    f->name[sizeof f->name - 1] = '\0';  // never leave an unterminated name behind
    f->reclen = decode_fixed16(in + kReclen);
    f->maxrec = decode_fixed16(in + kMaxrec);
    f->nrec = decode_fixed16(in + kNrec);
    f->dirty = decode_fixed16(in + kDirty);
    f->freehead = decode_fixed32(in + kFreehead);
    f->eod = decode_fixed32(in + kEod);
    f->nkeys = decode_fixed16(in + kNkeys);
    for (int k = 0; k < ISAM_MAX_KEYS; ++k) {
        const uint8_t *slot = in + kKeys + k * kKeySize;
        IsamKey &key = f->keys[k];
        key.index = nullptr;
        key.kattr = decode_fixed16(slot + kKattr);
        key.ktype = decode_fixed16(slot + kKtype);
        key.koffset = decode_fixed16(slot + kKoffset);
        key.klen = decode_fixed16(slot + kKlen);
        key.pos = decode_fixed16(slot + kPos);
        key.curlen = decode_fixed16(slot + kCurlen);
    }
}

bool has_magic(const IsamFile *f) {
    return std::memcmp(f->magic, kIsamMagic, sizeof kIsamMagic) == 0;
}

uint32_t index_block_size(const IsamFile *f, int key) {
    return static_cast<uint32_t>(f->maxrec) * entry_size(f->keys[key]);
}

bool keys_fit(const IsamFile *f, uint32_t size) {
    for (int k = 0; k < f->nkeys; ++k) {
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
        broken([&] { return "nkeys is " + num(h.nkeys) + ", above " + num(ISAM_MAX_KEYS); });
    }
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
        if (block > kBlockMax) {
            broken([&] {
                return name() + "maxrec x (klen + 4) = " + num(block) + " is above " +
                       num(kBlockMax);
            });
        }
        uint32_t field_end = uint32_t{key.koffset} + key.klen;
        if (h.reclen != 0 && field_end > h.reclen) {
            broken([&] {
                return name() + "field ends at " + num(field_end) + ", past reclen " +
                       num(h.reclen);
            });
        }
    }
    if (h.nrec > h.maxrec) {
        broken([&] { return "nrec " + num(h.nrec) + " is above maxrec " + num(h.maxrec); });
    }
    // No record of that length could ever be written.
    if (h.reclen >= kIsamRecordLimit) {
        broken(
            [&] { return "reclen " + num(h.reclen) + " is not below " + num(kIsamRecordLimit); });
    }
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
    std::memcpy(h.magic, kIsamMagic, sizeof kIsamMagic);
    if (def.name) isam_data_name(h.name, def.name);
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
    visit_rules(*f, [&sound](auto &&) { sound = false; });
    return sound;
}

bool mark_dirty(IsamFile *f) {
    if (f->dirty != 0) return !io::error(data_of(f));
    f->dirty = kIsamDirtyMark;
    isam_write_header(f);
    return !io::error(data_of(f));
}

}  // namespace isam

namespace isam {
namespace {

using io::Field;

// Every field of the header, in the order of their offsets, but for the dirty word: first
// where it is set, last where it is cleared.
constexpr int kKeyFields = 7;
constexpr int kFieldCount = 10 + ISAM_MAX_KEYS * kKeyFields;
using FieldOrder = std::array<Field, kFieldCount>;
constexpr FieldOrder field_order(bool dirty_first) {
    FieldOrder fields{};
    constexpr Field kDirtyField{kDirty, 2};
    const Field plain[] = {{kMagic, 4},    {kStream, 4}, {kName, kIsamNameSize},
                           {kReclen, 2},   {kMaxrec, 2}, {kNrec, 2},
                           {kFreehead, 4}, {kEod, 4},    {kNkeys, 2}};
    int n = 0;
    if (dirty_first) fields[n++] = kDirtyField;
    for (const Field &f : plain)
        fields[n++] = f;
    const Field slot[kKeyFields] = {{kIndex, 4}, {kKattr, 2}, {kKtype, 2}, {kKoffset, 2},
                                    {kKlen, 2},  {kPos, 2},   {kCurlen, 2}};
    for (int k = 0; k < ISAM_MAX_KEYS; ++k) {
        for (const Field &f : slot)
            fields[n++] = {static_cast<uint16_t>(kKeys + k * kKeySize + f.offset), f.size};
    }
    if (!dirty_first) fields[n++] = kDirtyField;
    return fields;
}
constexpr FieldOrder kMarking = field_order(true), kClearing = field_order(false);

}  // namespace
}  // namespace isam

// Where the data file's writes are stores, the fields that changed are stored one by one,
// each whole, so a program's death leaves every field old or new; the dirty word goes
// first when it is set and last when it is cleared, so that a header without the mark
// covers every change before it. Otherwise the header goes out in one write call inside
// the first page, which a death does not cut.
void isam_write_header(IsamFile *f) {
    uint8_t image[ISAM_HEADER_SIZE];
    isam::encode_header(f, image);
    const isam::FieldOrder &order = f->dirty != 0 ? isam::kMarking : isam::kClearing;
    isam::io::write_fields(isam::data_of(f), 0, image, sizeof image, order.data(),
                           static_cast<int>(order.size()));
}
