// SPDX-License-Identifier: MIT
// An independent model of one record file and one handle on it, written from the
// documented behaviour of the library rather than from its code. It keeps the bytes that
// the data file and the index file must hold, and the state the handle must show, so a
// test can drive the library and the model with the same calls and compare everything.
//
// The model holds its "disk" as two byte strings: it writes its data file image exactly
// when the library must write (frames, link words, data, and the header at the documented
// moments) and its index file only when the index is saved. Opening parses its own disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace recmodel {

using Bytes = std::vector<uint8_t>;

enum Status : uint16_t {
    kOkay = 0,
    kNotOpen = 2,
    kFull = 4,
    kEmpty = 5,
    kEndOfFile = 6,
    kNotFound = 8,
    kBadKey = 9,
    kKeysDiffer = 10,
    kUnspecified = 11,
    kTooLong = 13,
    kSizeDiffers = 14,
};

enum Mode : int16_t {
    kFirst = 0,
    kLast = 1,
    kCurrent = 2,
    kPrev = 3,
    kNext = 4,
    kFind = 5,
    kInsert = 6,
    kDelete = 7,
    kUpdate = 8,
    kSync = 9,
};

constexpr uint32_t kHeaderSize = 208;
constexpr uint32_t kLive = 0xFFFFFFFF;
constexpr uint16_t kRecordLimit = 32760;  // records this long or longer cannot be framed

struct KeyDef {
    uint16_t kattr, ktype, koffset, klen;
    uint32_t end() const { return uint32_t{koffset} + klen; }
};

// What creation is given; the model takes it as valid (no refusals of creation modelled).
struct FileDef {
    std::string base;  // at most 17 characters
    uint16_t reclen = 0, maxrec = 0;
    std::vector<KeyDef> keys;
};

struct Entry {
    Bytes key;  // the key bytes as they were when the entry was made
    uint32_t record;
};

struct KeyState {
    KeyDef def;
    std::vector<Entry> entries;  // sorted; equal keys in the order they were added
    uint16_t pos = 0, curlen = 0;
};

class RecordModel {
   public:
    // A newly created file pair (the creation itself is not modelled as a call).
    explicit RecordModel(FileDef def);

    void open();
    uint16_t close();
    uint16_t reopen_close();
    uint16_t flush();
    // The buffer is the caller's whole buffer; `size` is what the caller passes.
    void access(Bytes &buf, uint16_t size, int16_t key, int16_t mode);

    uint16_t status() const { return status_; }
    bool is_open() const { return open_; }
    const Bytes &data_file() const { return data_; }
    const Bytes &index_file() const { return index_; }
    bool journal_present() const { return journal_; }

    uint16_t nrec() const { return nrec_; }
    uint16_t maxrec() const { return def_.maxrec; }
    uint16_t dirty() const { return dirty_; }
    uint32_t freehead() const { return freehead_; }
    uint32_t eod() const { return eod_; }
    size_t nkeys() const { return keys_.size(); }
    const KeyState &key(size_t k) const { return keys_.at(k); }
    uint16_t record_length(int16_t key) const;

   private:
    void read_record(Bytes &buf, uint16_t size, int key, int mode);
    void find(Bytes &buf, uint16_t size, int key);
    void fetch(Bytes &buf, uint16_t size, int key);
    void insert(const Bytes &buf, uint16_t size);
    void remove(const Bytes &buf, int key);
    void update(const Bytes &buf, uint16_t size, int key);
    void sync(const Bytes &buf, int key);

    // Moves every key but `key` onto the entry of `record` whose key equals the field in
    // `image`; false (and the keys after the failing one untouched) when one has none.
    bool position_others(const Bytes &image, int key, uint32_t record, const uint16_t *curlen);
    bool current_matches(const Bytes &buf, int key) const;
    void place_entry(KeyState &k, const uint8_t *field, uint32_t record);
    void mark_changed();
    bool keys_fit(uint32_t size) const;

    void write_header();
    void save_index();
    void load_index();
    uint32_t frame_length(uint32_t record) const;

    FileDef def_;
    Bytes data_, index_;
    Bytes name_field_;  // the 22 bytes of the header's name
    bool open_ = false, journal_ = false;
    uint16_t status_ = 0, nrec_ = 0, dirty_ = 0;
    uint32_t freehead_ = 0, eod_ = kHeaderSize;
    std::vector<KeyState> keys_;
};

}  // namespace recmodel
