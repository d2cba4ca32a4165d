// SPDX-License-Identifier: MIT
#include "record_model.h"

#include <algorithm>
#include <stdexcept>

#include "key_order.h"

namespace recmodel {
namespace {

constexpr size_t kNameField = 22;
// Ten slots of 16 bytes from offset 48 end at 48 + 160 = 208, which is kHeaderSize.
constexpr size_t kKeySlots = 10;

void put_le(Bytes &b, size_t at, uint32_t v, int width) {
    for (int i = 0; i < width; ++i)
        b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

// Goes from the highest byte down, so the bytes 02 01 at width 2 give 0x0102. A read past the end
// throws from at().
uint32_t get_le(const Bytes &b, size_t at, int width) {
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | b.at(at + i);
    return v;
}

// Checks the field against the whole buffer, not the size the caller passed. A field outside it
// means a bad script, so it throws instead of setting a status.
const uint8_t *field(const Bytes &image, const KeyDef &d) {
    if (image.size() < d.end()) throw std::logic_error("model: key field beyond the buffer");
    return image.data() + d.koffset;
}

int order(const KeyDef &d, const uint8_t *a, const uint8_t *b) {
    return order_keys(d.ktype, a, b, d.klen);
}

}  // namespace

RecordModel::RecordModel(FileDef def) : def_(std::move(def)) {
    name_field_.assign(kNameField, 0);
    // The field keeps the first 17 characters of a longer base.
    std::string name = def_.base.substr(0, 17) + ".dat";
    // At most 17 + 4 = 21 characters go into the 22-byte field, so at least one zero byte ends the
    // name.
    std::copy(name.begin(), name.end(), name_field_.begin());
    for (const KeyDef &d : def_.keys)
        keys_.push_back(KeyState{d, {}, 0, 0});
    // The image needs its full header length first, because write_header copies into data_ without
    // growing it.
    data_.assign(kHeaderSize, 0);
    write_header();
}

// --- the disk images ---

void RecordModel::write_header() {
    // Built from zeros each time, so header bytes that no field covers, and the slots of absent
    // keys, stay zero.
    Bytes h(kHeaderSize, 0);
    std::copy_n("isam", 4, h.begin());
    std::copy(name_field_.begin(), name_field_.end(), h.begin() + 8);
    put_le(h, 30, def_.reclen, 2);
    put_le(h, 32, def_.maxrec, 2);
    put_le(h, 34, nrec_, 2);
    put_le(h, 36, dirty_, 2);
    put_le(h, 38, freehead_, 4);
    put_le(h, 42, eod_, 4);
    put_le(h, 46, static_cast<uint32_t>(keys_.size()), 2);
    for (size_t k = 0; k < keys_.size() && k < kKeySlots; ++k) {
        size_t slot = 48 + 16 * k;
        const KeyState &s = keys_[k];
        put_le(h, slot + 4, s.def.kattr, 2);
        put_le(h, slot + 6, s.def.ktype, 2);
        put_le(h, slot + 8, s.def.koffset, 2);
        put_le(h, slot + 10, s.def.klen, 2);
        put_le(h, slot + 12, s.pos, 2);
        put_le(h, slot + 14, s.curlen, 2);
    }
    // Replaces only the first 208 bytes; the record frames behind them are untouched.
    std::copy(h.begin(), h.end(), data_.begin());
}

// Writes all entries of key 0, then those of key 1 and so on, each as klen key bytes and a 4-byte
// record offset. No count is stored here: load_index depends on nrec from the header to split the
// bytes again.
void RecordModel::save_index() {
    index_.clear();
    for (const KeyState &k : keys_) {
        for (const Entry &e : k.entries) {
            index_.insert(index_.end(), e.key.begin(), e.key.end());
            for (int i = 0; i < 4; ++i)
                index_.push_back(static_cast<uint8_t>(e.record >> (8 * i)));
        }
    }
    // Cleared before the header is written, so that the image on disk also says clean; open
    // refuses an image whose dirty word is not zero.
    dirty_ = 0;
    write_header();
}

// Reads the counts back from the model's own header and the entries from its own index
// file, so that a reopen also checks that the model's disk images carry its state.
void RecordModel::load_index() {
    nrec_ = static_cast<uint16_t>(get_le(data_, 34, 2));
    dirty_ = static_cast<uint16_t>(get_le(data_, 36, 2));
    freehead_ = get_le(data_, 38, 4);
    eod_ = get_le(data_, 42, 4);
    size_t at = 0;
    for (KeyState &k : keys_) {
        k.entries.clear();
        for (uint16_t i = 0; i < nrec_; ++i) {
            Entry e{Bytes(index_.begin() + at, index_.begin() + at + k.def.klen), 0};
            e.record = get_le(index_, at + k.def.klen, 4);
            k.entries.push_back(e);
            at += k.def.klen + 4u;
        }
        // The header holds saved positions and lengths, but a reopened handle starts at the first
        // entry with curlen 0. An update straight after opening is therefore refused until a read,
        // find, insert or sync has set the length.
        k.pos = k.curlen = 0;
    }
}

// A frame is a 4-byte state or link word, a 4-byte length at +4, and the data from +8.
uint32_t RecordModel::frame_length(uint32_t record) const {
    return get_le(data_, record + 4, 4);
}

// --- opening and closing ---

void RecordModel::open() {
    if (open_) throw std::logic_error("model: opened twice");
    if (get_le(data_, 36, 2) != 0) {
        status_ = 12;
        return;
    }
    load_index();
    open_ = true;
    status_ = kOkay;
}

// On a closed handle the comma expression sets the status to kNotOpen but returns 0, so the
// refusal shows only in status(). reopen_close and flush do the same.
uint16_t RecordModel::close() {
    if (!open_) return status_ = kNotOpen, 0;
    if (dirty_ != 0) save_index();
    // Needed even when the file is clean: reads move pos and curlen without writing the header,
    // and closing is what carries them to the image. A flush of a clean file leaves the header as
    // it was.
    write_header();
    journal_ = false;
    open_ = false;
    return status_ = kOkay;
}

uint16_t RecordModel::reopen_close() {
    if (!open_) return status_ = kNotOpen, 0;
    return close();
}

uint16_t RecordModel::flush() {
    if (!open_) return status_ = kNotOpen, 0;
    if (dirty_ != 0) save_index();
    // A flush makes the file clean again: the handle gives up its journal with its claim
    // to write, so that another handle may write next.
    journal_ = false;
    return status_ = kOkay;
}

// With a fixed length the answer is reclen for any key number, even one out of range.
uint16_t RecordModel::record_length(int16_t key) const {
    if (def_.reclen != 0) return def_.reclen;
    if (key < 0 || static_cast<size_t>(key) >= keys_.size()) return 0;  // slots hold zero
    return keys_[key].curlen;
}

// --- access ---

void RecordModel::access(Bytes &buf, uint16_t size, int16_t key, int16_t mode) {
    // The order of the checks decides which status wins: a closed handle before a bad key, and a
    // bad key before an unknown mode.
    if (!open_) return void(status_ = kNotOpen);
    if (key < 0 || static_cast<size_t>(key) >= keys_.size()) return void(status_ = kBadKey);
    if (def_.reclen != 0) size = def_.reclen;
    switch (static_cast<uint16_t>(mode)) {
        case kInsert:
            return insert(buf, size);
        case kDelete:
            return remove(buf, key);
        case kUpdate:
            return update(buf, size, key);
        case kSync:
            return sync(buf, key);
        case kFind:
            return find(buf, size, key);
        case kFirst:
        case kLast:
        case kCurrent:
        case kPrev:
        case kNext:
            return read_record(buf, size, key, mode);
        default:
            status_ = kUnspecified;
    }
}

// The position moves before the fetch and stays moved if the fetch fails, so after kTooLong a
// retry with kCurrent and a larger size reads the same record.
void RecordModel::read_record(Bytes &buf, uint16_t size, int key, int mode) {
    if (nrec_ == 0) return void(status_ = kEmpty);
    uint16_t &pos = keys_[key].pos;
    uint16_t last = static_cast<uint16_t>(nrec_ - 1);
    if (mode == kFirst) pos = 0;
    if (mode == kLast) pos = last;
    if (mode == kCurrent && pos > last) return void(status_ = kEndOfFile);
    if (mode == kPrev) {
        if (pos == 0) return void(status_ = kEndOfFile);
        --pos;
    }
    if (mode == kNext) {
        if (pos >= last) return void(status_ = kEndOfFile);
        ++pos;
    }
    fetch(buf, size, key);
}

// The first entry equal to the buffer's field; on a miss the first that sorts after it, or
// the last entry, delivered with status 8.
void RecordModel::find(Bytes &buf, uint16_t size, int key) {
    if (nrec_ == 0) return void(status_ = kEmpty);
    KeyState &k = keys_[key];
    if (k.def.end() > size) return void(status_ = kUnspecified);
    const uint8_t *s = field(buf, k.def);
    // nrec_ stands for "none yet". With keys 10, 20, 20, 30, a search for 20 gives hit 1; 25 gives
    // no hit and after 3; 40 gives neither, and the position is capped at the last entry, 3.
    size_t hit = nrec_, after = nrec_;
    for (size_t i = 0; i < nrec_; ++i) {
        int v = order(k.def, s, k.entries[i].key.data());
        if (v == 0 && hit == nrec_) hit = i;
        if (v < 0 && after == nrec_) after = i;
    }
    bool found = hit < nrec_;
    k.pos = static_cast<uint16_t>(found ? hit : std::min<size_t>(after, nrec_ - 1u));
    fetch(buf, size, key);
    // Set after the fetch, so a miss reports kNotFound even where the fetch ended in kTooLong and
    // delivered nothing.
    if (!found) status_ = kNotFound;
}

void RecordModel::fetch(Bytes &buf, uint16_t size, int key) {
    KeyState &k = keys_[key];
    uint32_t record = k.entries.at(k.pos).record;
    uint16_t length = static_cast<uint16_t>(frame_length(record));
    // Set before the size check, so a caller refused with kTooLong can learn the needed length. A
    // 50-byte record read with size 40 leaves curlen 50 and the buffer unchanged.
    k.curlen = length;
    if (length > size) return void(status_ = kTooLong);
    if (length > buf.size()) throw std::logic_error("model: read beyond the buffer");
    std::copy_n(data_.begin() + record + 8, length, buf.begin());
    status_ = kOkay;
}

// --- writes ---

bool RecordModel::keys_fit(uint32_t size) const {
    return std::all_of(keys_.begin(), keys_.end(),
                       [&](const KeyState &k) { return k.def.end() <= size; });
}

// Call this after the counts, positions and entries have changed, because the header written here
// takes its values from them.
void RecordModel::mark_changed() {
    dirty_ = 0xFFFF;
    write_header();  // the header goes out again after every change of the entries
}

// New entries go behind every entry equal to them.
void RecordModel::place_entry(KeyState &k, const uint8_t *key_field, uint32_t record) {
    size_t p = 0;
    // Passing equal keys keeps them in order of arrival: a new 20 among 10, 20, 20, 30 goes in at
    // index 3.
    while (p < k.entries.size() && order(k.def, key_field, k.entries[p].key.data()) >= 0)
        ++p;
    Entry e{Bytes(key_field, key_field + k.def.klen), record};
    k.entries.insert(k.entries.begin() + static_cast<long>(p), e);
    k.pos = static_cast<uint16_t>(p);
}

// Every refusal comes before the first change, so a refused insert leaves the file and all
// positions as they were.
void RecordModel::insert(const Bytes &buf, uint16_t size) {
    if (nrec_ >= def_.maxrec) return void(status_ = kFull);
    if (size >= kRecordLimit || !keys_fit(size)) return void(status_ = kUnspecified);
    if (size > buf.size()) throw std::logic_error("model: insert beyond the buffer");
    uint32_t record = eod_;
    // Only fixed-length files reuse freed frames, since there each frame has the right size. A
    // freehead of 0 means an empty chain; no frame can start there because the header does.
    if (def_.reclen != 0 && freehead_ != 0) {
        record = freehead_;
        // The link to the next free frame must be read before kLive overwrites the same four bytes
        // below.
        freehead_ = get_le(data_, record, 4);
    } else {
        // A 20-byte record in an empty file takes offset 208 and moves eod to 236.
        eod_ += size + 8u;
        data_.resize(eod_);
    }
    put_le(data_, record, kLive, 4);
    put_le(data_, record + 4, size, 4);
    std::copy_n(buf.begin(), size, data_.begin() + record + 8);
    for (KeyState &k : keys_) {
        place_entry(k, field(buf, k.def), record);
        k.curlen = size;
    }
    ++nrec_;
    mark_changed();
    status_ = kOkay;
}

// Needs at least one entry; callers rule out an empty file first, and at() throws otherwise.
bool RecordModel::current_matches(const Bytes &buf, int key) const {
    const KeyState &k = keys_[key];
    return order(k.def, field(buf, k.def), k.entries.at(k.pos).key.data()) == 0;
}

bool RecordModel::position_others(const Bytes &image, int key, uint32_t record,
                                  const uint16_t *curlen) {
    for (size_t j = 0; j < keys_.size(); ++j) {
        if (static_cast<int>(j) == key) continue;
        KeyState &k = keys_[j];
        const uint8_t *s = field(image, k.def);
        auto at = std::find_if(k.entries.begin(), k.entries.end(), [&](const Entry &e) {
            return e.record == record && order(k.def, s, e.key.data()) == 0;
        });
        // Keys before the failing one have already moved by now and are not put back.
        if (at == k.entries.end()) return false;
        k.pos = static_cast<uint16_t>(at - k.entries.begin());
        if (curlen) k.curlen = *curlen;
    }
    return true;
}

void RecordModel::remove(const Bytes &buf, int key) {
    if (nrec_ == 0) return void(status_ = kEmpty);
    if (!current_matches(buf, key)) return void(status_ = kKeysDiffer);
    uint32_t record = keys_[key].entries[keys_[key].pos].record;
    // This puts every key on the same record, which the loop below relies on when it erases at
    // each key's own pos.
    if (!position_others(buf, key, record, nullptr)) return void(status_ = kNotFound);
    for (KeyState &k : keys_) {
        k.entries.erase(k.entries.begin() + k.pos);
        // The position now names the following entry, or the new last one: erasing index 2 of
        // three entries leaves pos 1. curlen is not adjusted.
        if (k.pos >= k.entries.size()) k.pos = k.entries.empty() ? 0 : k.entries.size() - 1;
    }
    // The link replaces the live mark, so the frame freed last is the first to be reused. Its
    // length and data stay in the image.
    put_le(data_, record, freehead_, 4);
    freehead_ = record;
    --nrec_;
    mark_changed();
    status_ = kOkay;
}

void RecordModel::update(const Bytes &buf, uint16_t size, int key) {
    if (nrec_ == 0) return void(status_ = kEmpty);
    KeyState &current = keys_[key];
    if (size != current.curlen) return void(status_ = kSizeDiffers);
    if (current.curlen == 0) return void(status_ = kNotFound);
    if (!keys_fit(size)) return void(status_ = kUnspecified);
    uint32_t record = current.entries[current.pos].record;
    // curlen can be out of date, for instance after a delete moved the position to a neighbour of
    // another length, so the frame itself is checked too.
    if (frame_length(record) != current.curlen) return void(status_ = kSizeDiffers);
    // The old bytes are copied before they are overwritten: they find the record's entries under
    // the other keys, and later show which keys changed.
    Bytes stored(data_.begin() + record + 8, data_.begin() + record + 8 + size);
    if (!position_others(stored, key, record, nullptr)) return void(status_ = kNotFound);
    journal_ = true;
    std::copy_n(buf.begin(), size, data_.begin() + record + 8);
    bool moved = false;
    for (KeyState &k : keys_) {
        // A key that compares equal keeps its entry, its place among equals and its old key bytes,
        // even if only the letter case of a kNoCase key changed.
        if (order(k.def, field(stored, k.def), field(buf, k.def)) == 0) continue;
        // Erased first so that the old entry does not count in the search: 10 changed to 25 in 10,
        // 20, 30 lands at index 1 of the remaining list.
        k.entries.erase(k.entries.begin() + k.pos);
        place_entry(k, field(buf, k.def), record);
        moved = true;
    }
    // Every update marks the file dirty; one that moves a key writes the header again.
    if (moved || dirty_ == 0) mark_changed();
    status_ = kOkay;
}

// Delivers no data and writes nothing to the images. The other keys also take over this key's
// curlen, which update compares with the caller's size, so an update through any of them can
// follow.
void RecordModel::sync(const Bytes &buf, int key) {
    if (nrec_ == 0) return void(status_ = kEmpty);
    if (!current_matches(buf, key)) return void(status_ = kKeysDiffer);
    const KeyState &k = keys_[key];
    uint16_t curlen = k.curlen;
    if (!position_others(buf, key, k.entries[k.pos].record, &curlen)) {
        return void(status_ = kNotFound);
    }
    status_ = kOkay;
}

}  // namespace recmodel
