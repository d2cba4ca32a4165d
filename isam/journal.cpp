// The update journal: an update overwrites its record in place, and that write can be torn
// (see the write protocol at the top of write.cpp). So the new data first goes to a
// journal beside the data file ("<base>.jnl"), in one entry that proves itself complete;
// only then is the record overwritten, and then the entry cleared. A data file with a
// journal entry beside it opens with "file is dirty", and reorganization first completes
// the update that a complete entry records. An entry that is not complete belongs to an
// update that never touched the record, and is dropped.
//
// The handle that holds the exclusive lock creates the journal at its first update, fresh
// (never through a link or into a file someone else made), and removes it when its file
// is clean again or at its close; no other handle ever removes or writes it. Each entry
// is written at offset 0: "ijnl", the record's frame offset (4 bytes), the data length
// (4 bytes), a checksum of the eight bytes before it and the data (4 bytes), the data; the
// file may run on with bytes of a longer, older entry. Clearing zeroes the first four
// bytes. A journal that is empty or begins with four zero bytes is clear: as good as none.
#include <cerrno>
#include <cstring>
#include <string>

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
Found read_entry(isam::io::File *j, Entry *e) {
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
bool is_clear(isam::io::File *j) {
    uint64_t length;
    if (!isam::io::length(j, &length)) return false;
    uint8_t magic[4];
    size_t want = length < 4 ? static_cast<size_t>(length) : 4;
    return isam::io::read_exact(j, 0, magic, want) && all_zero(magic, want);
}

// True when the regular file at `path` holds no entry.
bool clear_at(const std::string &path) {
    isam::io::File *j = isam::io::open_path(path, isam::io::Mode::read_no_link);
    bool clear = j && is_clear(j) && !isam::io::error(j);
    isam::io::close(j);
    return clear;
}

// The handle's journal, created at its first update. Null when it cannot be created, or
// when something other than a clear journal lies in its place (never replaced: it may be
// a record's only whole copy, or a link to a file that is not ours).
isam::io::File *journal_of(IsamFile *f) {
    IsamStream *h = f->stream;
    if (h->journal) return h->journal;
    std::string path = isam::journal_path(isam::io::path(h->data));
    switch (isam::io::entry(path)) {
        case isam::io::Entry::missing:
            break;
        case isam::io::Entry::regular:
            // Left clear by a handle that could not remove it: as good as none.
            if (!clear_at(path) || !isam::io::remove(path)) return nullptr;
            break;
        case isam::io::Entry::other:
        case isam::io::Entry::unknown:
            return nullptr;
    }
    h->journal = isam::io::open_path(path, isam::io::Mode::create_new);
    return h->journal;
}

// True when a complete entry names a live frame of its length inside the data.
bool names_live_frame(isam::io::File *data, const IsamFile &header, const Entry &e) {
    if (e.record < ISAM_HEADER_SIZE || uint64_t{e.record} + kIsamFrameHead + e.size > header.eod) {
        return false;
    }
    uint8_t frame[kIsamFrameHead];
    return isam::io::read_exact(data, e.record, frame, sizeof frame) &&
           isam::decode_fixed32(frame) == ISAM_LIVE &&
           isam::decode_fixed32(frame + kIsamDatalenAt) == e.size;
}

// Reads the journal beside a data file and judges it; `e` receives a complete entry.
isam::JournalVerdict read_verdict(isam::io::File *data, const std::string &path,
                                  const IsamFile &header, Entry *e) {
    using isam::JournalVerdict;
    switch (isam::io::entry(path)) {
        case isam::io::Entry::missing:
            return JournalVerdict::none;
        case isam::io::Entry::regular:
            break;
        case isam::io::Entry::other:
        case isam::io::Entry::unknown:
            return JournalVerdict::unusable;
    }
    isam::io::File *j = isam::io::open_path(path, isam::io::Mode::read_no_link);
    if (!j) return errno == ENOENT ? JournalVerdict::none : JournalVerdict::unusable;
    Found found = read_entry(j, e);
    bool closed = isam::io::close(j);
    if (!closed) return JournalVerdict::unusable;
    switch (found) {
        case Found::clear:
            return JournalVerdict::none;
        case Found::incomplete:
            return JournalVerdict::incomplete;
        case Found::complete:
            return names_live_frame(data, header, *e) ? JournalVerdict::complete
                                                      : JournalVerdict::unusable;
        case Found::foreign:
        case Found::unreadable:
            break;
    }
    return JournalVerdict::unusable;
}

}  // namespace

namespace isam {

std::string journal_path(const std::string &data_path) {
    return sibling_path(data_path, "jnl");
}

bool journal_begin(IsamFile *f, uint32_t record, const uint8_t *data, uint16_t size) {
    io::File *j = journal_of(f);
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
    return io::write_at(f->stream->journal, 0, &piece, 1);
}

void journal_keep_entry(IsamFile *f) {
    io::raise_error(f->stream->journal);
}

bool journal_close(IsamFile *f) {
    io::File *j = f->stream->journal;
    if (!j) return true;
    f->stream->journal = nullptr;
    bool clear = !io::error(j) || is_clear(j);
    std::string path = io::path(j);
    io::close(j);
    // A clear journal that cannot be removed is as good as none.
    if (clear) io::remove(path);
    return clear;
}

JournalState journal_state(const std::string &data_path) {
    std::string path = journal_path(data_path);
    switch (io::entry(path)) {
        case io::Entry::missing:
            return JournalState::absent;
        case io::Entry::regular:
            break;
        case io::Entry::other:
        case io::Entry::unknown:
            return JournalState::refused;
    }
    io::File *j = io::open_path(path, io::Mode::read_no_link);
    if (!j) return errno == ENOENT ? JournalState::absent : JournalState::refused;
    bool clear = is_clear(j);
    bool failed = io::error(j);
    io::close(j);
    if (failed) return JournalState::refused;
    return clear ? JournalState::absent : JournalState::present;
}

bool journal_discard(const std::string &data_path) {
    return io::remove(journal_path(data_path)) || errno == ENOENT;
}

JournalVerdict judge_journal(io::File *data, const std::string &data_path, const IsamFile &header) {
    Entry e;
    return read_verdict(data, journal_path(data_path), header, &e);
}

bool journal_replay(io::File *data, const std::string &data_path, const IsamFile &header) {
    std::string path = journal_path(data_path);
    Entry e;
    switch (read_verdict(data, path, header, &e)) {
        case JournalVerdict::none:  // missing, or clear and as good as none
            return io::remove(path) || errno == ENOENT;
        case JournalVerdict::unusable:
            return false;
        case JournalVerdict::incomplete:  // the update never touched the record
            break;
        case JournalVerdict::complete: {
            io::Piece piece{e.data, e.size};
            if (!io::write_at(data, uint64_t{e.record} + kIsamFrameHead, &piece, 1) ||
                !io::sync(data)) {
                return false;
            }
            break;
        }
    }
    return io::remove(path);
}

}  // namespace isam
