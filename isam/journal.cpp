// The update journal: an update overwrites its record in place, and the system may cut a
// write short between pages when the program is killed, leaving the record half old, half
// new. So the new data first goes to a journal beside the data file ("<base>.jnl"), in one
// entry that proves itself complete; only then is the record overwritten, and then the
// entry cleared. A data file with a journal entry beside it opens with "file is dirty", and
// reorganization first completes the update that a complete entry records. An entry that
// is not complete belongs to an update that never touched the record, and is dropped.
//
// A handle opens the journal at its first update and removes it at its close. Each entry
// is written at offset 0: "ijnl", the record's frame offset (4 bytes), the data length
// (4 bytes), a checksum of the eight bytes before it and the data (4 bytes), the data; the
// file may run on with bytes of a longer, older entry. Clearing zeroes the first four
// bytes. A journal that is empty or begins with four zero bytes is clear: as good as none.
#include <cerrno>
#include <cstring>

#include "isam/coding.h"
#include "isam/internal.h"

namespace {

constexpr char kMagic[4] = {'i', 'j', 'n', 'l'};
constexpr uint32_t kEntryHead = 16;

// FNV-1a, 32 bits: enough to tell a complete entry from a cut or garbled one.
uint32_t checksum(const uint8_t *fields, const uint8_t *data, uint32_t size) {
    uint32_t h = 2166136261u;
    auto add = [&h](const uint8_t *p, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i)
            h = (h ^ p[i]) * 16777619u;
    };
    add(fields, 8);
    add(data, size);
    return h;
}

struct Entry {
    uint32_t record = 0;
    uint32_t size = 0;
    uint8_t *data = nullptr;  // a block of `size` bytes
    ~Entry() { isam_free(data); }
};

enum class Found { clear, complete, incomplete, foreign, unreadable };

bool all_zero(const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

// Reads the entry of an open journal. An entry the library may have begun but not
// finished is incomplete; anything else that does not check is not a journal of ours.
Found read_entry(IsamStream *j, Entry *e) {
    uint64_t length;
    if (!isam::io::length(j, &length)) return Found::unreadable;
    uint8_t head[kEntryHead] = {};
    size_t got = isam::io::read_at(j, 0, head, sizeof head);
    if (isam::io::error(j)) return Found::unreadable;
    size_t magic = got < 4 ? got : 4;
    if (all_zero(head, magic)) return Found::clear;
    if (std::memcmp(head, kMagic, magic) != 0) return Found::foreign;
    if (got < kEntryHead) return Found::incomplete;
    e->record = isam::decode_fixed32(head + 4);
    e->size = isam::decode_fixed32(head + 8);
    if (e->size >= kIsamRecordLimit) return Found::foreign;
    if (length < kEntryHead + e->size) return Found::incomplete;
    e->data = static_cast<uint8_t *>(isam_alloc(static_cast<uint16_t>(e->size ? e->size : 1)));
    if (!e->data) return Found::unreadable;
    if (!isam::io::read_exact(j, kEntryHead, e->data, e->size)) return Found::unreadable;
    bool sound = checksum(head + 4, e->data, e->size) == isam::decode_fixed32(head + 12);
    return sound ? Found::complete : Found::incomplete;
}

// True when the open journal surely holds no entry: it is empty, or its first four bytes
// are zero. (Its error flag plays no part: after a failed write it may still be clear.)
bool is_clear(IsamStream *j) {
    uint64_t length;
    if (!isam::io::length(j, &length)) return false;
    uint8_t magic[4];
    size_t want = length < 4 ? static_cast<size_t>(length) : 4;
    return isam::io::read_exact(j, 0, magic, want) && all_zero(magic, want);
}

// The handle's journal, opened at its first update. Null when it cannot be opened or
// holds an entry from before (never replaced: it may be a record's only whole copy).
IsamStream *journal_of(IsamFile *f) {
    if (IsamStream *j = isam::io::companion(f->stream)) return j;
    char name[kIsamNameSize];
    isam::journal_name(name, f->name);
    IsamStream *j = isam::io::open(name, isam::io::Mode::keep);
    if (j && !is_clear(j)) {
        isam::io::close(j);
        return nullptr;
    }
    if (j) isam::io::set_companion(f->stream, j);
    return j;
}

// Writes a complete entry's data into its frame, which must be a live frame of that
// length inside the data.
bool complete_update(const char *data_name, const IsamFile &header, const Entry &e) {
    if (e.record < ISAM_HEADER_SIZE || uint64_t{e.record} + kIsamFrameHead + e.size > header.eod) {
        return false;
    }
    IsamStream *data = isam::io::open(data_name, isam::io::Mode::read_write);
    if (!data) return false;
    uint8_t frame[kIsamFrameHead];
    bool ok = isam::io::read_exact(data, e.record, frame, sizeof frame) &&
              isam::decode_fixed32(frame) == ISAM_LIVE && isam::decode_fixed32(frame + 4) == e.size;
    isam::io::Piece piece{e.data, e.size};
    ok = ok && isam::io::write_at(data, uint64_t{e.record} + kIsamFrameHead, &piece, 1) &&
         isam::io::sync(data);
    return isam::io::close(data) && ok;
}

}  // namespace

namespace isam {

void journal_name(char *out, const char *data_name) {
    isam_sibling_name(out, data_name, "jnl");
}

bool journal_begin(IsamFile *f, uint32_t record, const uint8_t *data, uint16_t size) {
    IsamStream *j = journal_of(f);
    // After a failure the entry on disk may be pending: it is never replaced.
    if (!j || io::error(j)) return false;
    uint8_t head[kEntryHead];
    std::memcpy(head, kMagic, sizeof kMagic);
    encode_fixed32(head + 4, record);
    encode_fixed32(head + 8, size);
    encode_fixed32(head + 12, checksum(head + 4, data, size));
    io::Piece pieces[2] = {{head, sizeof head}, {data, size}};
    return io::write_at(j, 0, pieces, size ? 2 : 1);
}

bool journal_end(IsamFile *f) {
    static const uint8_t kClear[4] = {};
    io::Piece piece{kClear, sizeof kClear};
    return io::write_at(io::companion(f->stream), 0, &piece, 1);
}

void journal_hold(IsamFile *f) {
    io::raise_error(io::companion(f->stream));
}

bool journal_close(IsamFile *f) {
    IsamStream *j = io::companion(f->stream);
    if (!j) return true;
    io::set_companion(f->stream, nullptr);
    bool clear = !io::error(j) || is_clear(j);
    io::close(j);
    char name[kIsamNameSize];
    journal_name(name, f->name);
    // A clear journal that cannot be removed is as good as none.
    if (clear) io::remove(name);
    return clear;
}

JournalState journal_state(const char *name) {
    IsamStream *j = io::open(name, io::Mode::read);
    if (!j) return errno == ENOENT ? JournalState::absent : JournalState::unknown;
    bool clear = is_clear(j);
    bool failed = io::error(j);
    io::close(j);
    if (failed) return JournalState::unknown;
    return clear ? JournalState::absent : JournalState::present;
}

bool journal_discard(const char *data_name) {
    char name[kIsamNameSize];
    journal_name(name, data_name);
    return io::remove(name) || errno == ENOENT;
}

bool journal_replay(const char *data_name, const IsamFile &header) {
    char name[kIsamNameSize];
    journal_name(name, data_name);
    IsamStream *j = io::open(name, io::Mode::read);
    if (!j) return errno == ENOENT;
    Entry e;
    Found found = read_entry(j, &e);
    bool closed = io::close(j);
    if (!closed || found == Found::unreadable || found == Found::foreign) return false;
    // A clear or incomplete entry: the update never touched the record.
    if (found == Found::complete && !complete_update(data_name, header, e)) return false;
    return io::remove(name);
}

}  // namespace isam
