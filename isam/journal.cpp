// SPDX-License-Identifier: MIT
// The update journal: an update overwrites its record in place, and that write can be torn
// (see the write protocol at the top of write.cpp). So the new data first goes to a
// journal beside the data file ("<base>.jnl"), in one entry that proves itself complete;
// only then is the record overwritten, and then the entry cleared. A data file with a
// journal entry beside it opens with "file is dirty", and reorganization first completes
// the update that a complete entry records. An entry that is not complete belongs to an
// update that never touched the record, and is dropped.
//
// The handle that holds the exclusive lock creates the journal at its first update, fresh
// (never through a link or into a file someone else made, with the data file's mode), and
// removes it when its file is clean again or at its close; no other handle ever removes or
// writes it. A journal belongs to one data file: it lies beside the file that the data
// file's name leads to once every link is followed, named in that file's exact case (a
// twin that differs in case only has its own), and each entry names that file's identity
// (device and inode), so that it is never replayed into another file.
//
// Each entry is written at offset 0: "ijn3", the record's frame offset (4 bytes), the data
// length (4 bytes), the data file's device and inode (8 bytes each), a checksum of the 24
// bytes before it, the data and the piece sums (4 bytes), the data, then a checksum of each
// sector piece of the record's data as it was before the update; the file may run on with
// bytes of a longer, older entry. An entry is completed only into a frame whose pieces are
// each old or new: never over a record that has taken the frame since. Entries of earlier
// versions are still read: "ijn2" (the same head, no piece sums, so its frame is not checked
// piece by piece), and "ijnl" with a 16-byte head (offset, length, checksum of those eight
// bytes and the data) and no identity.
// Clearing zeroes the first four bytes. A journal that is empty or begins with four zero
// bytes is clear: as good as none.
#include "isam/journal.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "isam/coding.h"
#include "isam/format.h"
#include "isam/handle.h"
#include "isam/io.h"
#include "isam/memory.h"
#include "platform/dos_name.h"

namespace isam {
namespace {

// The layouts of an entry's head: the fields behind the magic, then the checksum.
struct Layout {
    const char *magic;     // kWordSize bytes
    uint32_t head;         // bytes before the data
    uint32_t checked;      // bytes of fields behind the magic that the checksum covers
    bool names_data_file;  // device and inode follow the length
    bool knows_old_data;   // the old data's piece checksums follow the data
};
constexpr uint32_t kIdentityChecked = journal_at::checksum - journal_at::record;
constexpr Layout kCurrent = {kJournalMagic, kJournalHead, kIdentityChecked, true, true};
constexpr Layout kIdentity = {kIdentityJournalMagic, kJournalHead, kIdentityChecked, true, false};
constexpr Layout kEarlier = {kEarlierJournalMagic, kEarlierJournalHead,
                             journal_at::earlier_checksum - journal_at::record, false, false};

constexpr uint32_t kFnvStart = 2166136261u;

// FNV-1a, 32 bits, carried on from `h`: enough to tell a complete entry from a cut or
// garbled one.
uint32_t fnv1a(uint32_t h, const uint8_t *p, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 16777619u;
    return h;
}

uint32_t checksum(const uint8_t *fields, uint32_t fields_size, const uint8_t *data, uint32_t size,
                  const uint8_t *sums = nullptr, uint32_t sums_size = 0) {
    return fnv1a(fnv1a(fnv1a(kFnvStart, fields, fields_size), data, size), sums, sums_size);
}

// The sector pieces of the data of the frame at `record`, `size` bytes: piece i runs from
// piece_start(i) to piece_start(i + 1), cut at every multiple of kJournalSector bytes of the
// data file, where a killed program's write may have stopped.
uint32_t data_start(uint32_t record) {
    return record + kFrameHead;
}
uint32_t piece_count(uint32_t record, uint32_t size) {
    if (size == 0) return 0;
    uint32_t first = data_start(record) / kJournalSector;
    uint32_t last = (data_start(record) + size - 1) / kJournalSector;
    return last - first + 1;
}
uint32_t piece_start(uint32_t record, uint32_t size, uint32_t i) {
    if (i == 0) return 0;
    uint32_t boundary = (data_start(record) / kJournalSector + i) * kJournalSector;
    uint32_t start = boundary - data_start(record);
    return start < size ? start : size;
}

// The checksum of each sector piece of `data`, the data of the frame at `record`.
void piece_sums(uint32_t record, const uint8_t *data, uint32_t size, uint32_t *sums) {
    uint32_t n = piece_count(record, size);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t from = piece_start(record, size, i), to = piece_start(record, size, i + 1);
        sums[i] = fnv1a(kFnvStart, data + from, to - from);
    }
}

using Entry = JournalEntry;

void encode_fixed64(uint8_t *out, uint64_t v) {
    encode_fixed32(out, static_cast<uint32_t>(v));
    encode_fixed32(out + kWordSize, static_cast<uint32_t>(v >> 32));
}

uint64_t decode_fixed64(const uint8_t *in) {
    return decode_fixed32(in) | (uint64_t{decode_fixed32(in + kWordSize)} << 32);
}

enum class Found { clear, complete, incomplete, foreign, unreadable };

// What lies at the journal's name: nothing, a regular file, or something that is never a
// journal of ours (a link, a FIFO, a folder) or that cannot be told.
enum class AtName { nothing, file, other };

AtName what_lies_at(const io::Folder &dir, const std::string &name) {
    switch (io::entry(dir, name)) {
        case io::Entry::missing:
            return AtName::nothing;
        case io::Entry::regular:
            return AtName::file;
        case io::Entry::other:
        case io::Entry::unknown:
            break;
    }
    return AtName::other;
}

bool all_zero(const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

// The layout whose magic the first `got` bytes begin (as far as they go); null for none.
const Layout *layout_of(const uint8_t *head, size_t got) {
    size_t magic = got < kWordSize ? got : kWordSize;
    for (const Layout *l : {&kCurrent, &kIdentity, &kEarlier}) {
        if (std::memcmp(head, l->magic, magic) == 0) return l;
    }
    return nullptr;
}

// Reads the entry of an open journal. An entry the library may have begun but not
// finished is incomplete; anything else that does not check is not a journal of ours.
Found read_entry(io::File *j, Entry *e) {
    uint64_t length;
    if (!io::length(j, &length)) return Found::unreadable;
    uint8_t head[kCurrent.head] = {};
    size_t got = io::read_at(j, 0, head, sizeof head);
    if (io::error(j)) return Found::unreadable;
    if (all_zero(head, got < kJournalClear ? got : kJournalClear)) return Found::clear;
    const Layout *layout = layout_of(head, got);
    if (!layout) return Found::foreign;
    if (got < layout->head) return Found::incomplete;
    e->record = decode_fixed32(head + journal_at::record);
    e->size = decode_fixed32(head + journal_at::size);
    e->names_data_file = layout->names_data_file;
    if (e->names_data_file) {
        e->data_file.device = decode_fixed64(head + journal_at::device);
        e->data_file.inode = decode_fixed64(head + journal_at::inode);
    }
    if (e->size >= kRecordLimit) return Found::foreign;
    e->knows_old_data = layout->knows_old_data;
    e->pieces = e->knows_old_data ? piece_count(e->record, e->size) : 0;
    uint8_t sums[kJournalMostPieces * kWordSize];
    uint32_t sums_size = e->pieces * kWordSize;
    if (length < layout->head + e->size + sums_size) return Found::incomplete;
    e->data = static_cast<uint8_t *>(alloc_block(static_cast<uint16_t>(e->size ? e->size : 1)));
    if (!e->data) return Found::unreadable;
    if (!io::read_exact(j, layout->head, e->data, e->size) ||
        !io::read_exact(j, layout->head + e->size, sums, sums_size)) {
        return Found::unreadable;
    }
    for (uint32_t i = 0; i < e->pieces; ++i)
        e->old_sums[i] = decode_fixed32(sums + i * kWordSize);
    uint32_t sum =
        checksum(head + journal_at::record, layout->checked, e->data, e->size, sums, sums_size);
    bool sound = sum == decode_fixed32(head + journal_at::record + layout->checked);
    return sound ? Found::complete : Found::incomplete;
}

// True when the open journal surely holds no entry: it is empty, or its first four bytes
// are zero. (Its error flag plays no part: after a failed write it may still be clear.)
bool is_clear(io::File *j) {
    uint64_t length;
    if (!io::length(j, &length)) return false;
    uint8_t magic[kJournalClear];
    size_t want = length < kJournalClear ? static_cast<size_t>(length) : kJournalClear;
    return io::read_exact(j, 0, magic, want) && all_zero(magic, want);
}

// True when the regular file `name` holds no entry.
bool clear_at(const io::Folder &dir, const std::string &name) {
    io::Owned j(io::open(dir, name, io::Mode::read_no_link));
    return j && is_clear(j.get()) && !io::error(j.get());
}

// The handle's journal, created at its first update. Null when it cannot be created, or
// when something other than a clear journal lies in its place (never replaced: it may be
// a record's only whole copy, or a link to a file that is not ours).
io::File *journal_of(IsamFile *f) {
    IsamStream *h = f->stream;
    if (h->journal) return h->journal;
    std::string name = journal_name(h->data);
    if (name.empty() || !io::identity(h->data, &h->data_identity)) return nullptr;
    io::Folder dir = io::folder_of(h->data);
    AtName at = what_lies_at(dir, name);
    if (at == AtName::other) return nullptr;
    // One left clear by a handle that could not remove it is as good as none.
    if (at == AtName::file && (!clear_at(dir, name) || !io::remove(dir, name))) return nullptr;
    // The journal holds whole records: it is as private as the data file.
    h->journal = io::open(dir, name, io::Mode::create_new, nullptr, h->data);
    return h->journal;
}

// True when a complete entry belongs to this data file and names a live frame of its
// length inside the data.
bool names_live_frame(io::File *data, const IsamFile &header, const Entry &e) {
    io::Identity file;
    if (e.names_data_file && (!io::identity(data, &file) || !(file == e.data_file))) {
        return false;
    }
    if (e.record < ISAM_HEADER_SIZE || uint64_t{e.record} + kFrameHead + e.size > header.eod) {
        return false;
    }
    uint8_t frame[kFrameHead];
    return io::read_exact(data, e.record, frame, sizeof frame) &&
           decode_fixed32(frame) == ISAM_LIVE && decode_fixed32(frame + kDatalenAt) == e.size;
}

// True when the frame still holds the update the entry was written for: each sector piece
// of its data is as it was before the update or as the update left it. A frame that
// another record has taken since (after a delete, say) fails, and the entry is never
// replayed over it.
bool holds_its_update(io::File *data, const Entry &e) {
    if (!e.knows_old_data || e.size == 0) return true;
    auto *now = static_cast<uint8_t *>(alloc_block(static_cast<uint16_t>(e.size)));
    bool holds = now && io::read_exact(data, data_start(e.record), now, e.size);
    for (uint32_t i = 0; holds && i < e.pieces; ++i) {
        uint32_t from = piece_start(e.record, e.size, i), to = piece_start(e.record, e.size, i + 1);
        bool old = fnv1a(kFnvStart, now + from, to - from) == e.old_sums[i];
        holds = old || std::memcmp(now + from, e.data + from, to - from) == 0;
    }
    free_block(now);
    return holds;
}

JournalVerdict judge_at(io::File *data, const std::string &name, const IsamFile &header, Entry *e) {
    if (name.empty()) return JournalVerdict::unusable;
    io::Folder dir = io::folder_of(data);
    AtName at = what_lies_at(dir, name);
    if (at != AtName::file)
        return at == AtName::nothing ? JournalVerdict::none : JournalVerdict::unusable;
    io::Why why = io::Why::none;
    io::File *j = io::open(dir, name, io::Mode::read_no_link, &why);
    if (!j) return why == io::Why::missing ? JournalVerdict::none : JournalVerdict::unusable;
    Found found = read_entry(j, e);
    bool closed = io::close(j);
    if (!closed) return JournalVerdict::unusable;
    switch (found) {
        case Found::clear:
            return JournalVerdict::none;
        case Found::incomplete:
            return JournalVerdict::incomplete;
        case Found::complete:
            return names_live_frame(data, header, *e) && holds_its_update(data, *e)
                       ? JournalVerdict::complete
                       : JournalVerdict::unusable;
        case Found::foreign:
        case Found::unreadable:
            break;
    }
    return JournalVerdict::unusable;
}

// Reads the journal beside a data file and judges it; `e` receives a complete entry and
// holds no data otherwise.
JournalVerdict read_verdict(io::File *data, const std::string &name, const IsamFile &header,
                            Entry *e) {
    JournalVerdict verdict = judge_at(data, name, header, e);
    if (verdict != JournalVerdict::complete) {
        free_block(e->data);
        e->data = nullptr;
    }
    return verdict;
}

}  // namespace

JournalEntry::~JournalEntry() {
    free_block(data);
}

std::string journal_name(const io::File *data) {
    std::string file = io::final_name(data);
    return file.empty() ? file : dos::sibling_name(file, "jnl");
}

bool journal_begin(IsamFile *f, uint32_t record, const uint8_t *old, const uint8_t *data,
                   uint16_t size) {
    if (f->stream->journal_pending) return false;
    io::File *j = journal_of(f);
    // After a failure the entry on disk may be pending: it is never replaced.
    if (!j || io::error(j)) return false;
    const io::Identity &file = f->stream->data_identity;
    uint8_t head[kCurrent.head];
    std::memcpy(head, kCurrent.magic, kWordSize);
    encode_fixed32(head + journal_at::record, record);
    encode_fixed32(head + journal_at::size, size);
    encode_fixed64(head + journal_at::device, file.device);
    encode_fixed64(head + journal_at::inode, file.inode);
    uint32_t old_sums[kJournalMostPieces];
    piece_sums(record, old, size, old_sums);
    uint32_t n = piece_count(record, size);
    uint8_t sums[kJournalMostPieces * kWordSize];
    for (uint32_t i = 0; i < n; ++i)
        encode_fixed32(sums + i * kWordSize, old_sums[i]);
    uint32_t sum =
        checksum(head + journal_at::record, kCurrent.checked, data, size, sums, n * kWordSize);
    encode_fixed32(head + journal_at::record + kCurrent.checked, sum);
    io::Piece pieces[3] = {{head, sizeof head}, {data, size}, {sums, n * kWordSize}};
    return io::write_at(j, 0, pieces, 3);
}

bool journal_end(IsamFile *f) {
    static const uint8_t kClear[kJournalClear] = {};
    io::Piece piece{kClear, sizeof kClear};
    return io::write_at(f->stream->journal, 0, &piece, 1);
}

void journal_keep_entry(IsamFile *f) {
    f->stream->journal_pending = true;
}

bool journal_close(IsamFile *f) {
    IsamStream *h = f->stream;
    io::File *j = h->journal;
    if (!j) return !h->journal_pending;
    h->journal = nullptr;
    bool clear = !h->journal_pending && (!io::error(j) || is_clear(j));
    std::string name = io::path(j);
    io::close(j);
    // A clear journal that cannot be removed is as good as none.
    if (clear) io::remove(io::folder_of(h->data), name);
    h->journal_pending = !clear;
    return clear;
}

JournalState journal_state(const io::File *data) {
    std::string name = journal_name(data);
    if (name.empty()) return JournalState::refused;
    io::Folder dir = io::folder_of(data);
    AtName at = what_lies_at(dir, name);
    if (at != AtName::file)
        return at == AtName::nothing ? JournalState::absent : JournalState::refused;
    io::Why why = io::Why::none;
    io::File *j = io::open(dir, name, io::Mode::read_no_link, &why);
    if (!j) return why == io::Why::missing ? JournalState::absent : JournalState::refused;
    bool clear = is_clear(j);
    bool failed = io::error(j);
    io::close(j);
    if (failed) return JournalState::refused;
    return clear ? JournalState::absent : JournalState::present;
}

bool journal_discard(const io::File *data) {
    std::string name = journal_name(data);
    io::Why why = io::Why::none;
    return !name.empty() &&
           (io::remove(io::folder_of(data), name, &why) || why == io::Why::missing);
}

JournalVerdict judge_journal(io::File *data, const IsamFile &header, JournalEntry *entry) {
    JournalEntry unused;
    return read_verdict(data, journal_name(data), header, entry ? entry : &unused);
}

}  // namespace isam
