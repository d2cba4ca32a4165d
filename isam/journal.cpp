// SPDX-License-Identifier: MIT
// The update journals of earlier versions, which this one still reads: they wrote an update
// in place, which can be torn, after putting its new data into an entry that proves itself
// complete, in the data file just past its end of data (eod), and cleared the entry after.
// A file with an entry is dirty; reorganization completes the update that a complete entry
// records, and drops an entry that is not complete (its update never touched the record).
// This version records every change in its log instead (log.h).
//
// An entry: "ijn4", the record's frame offset (4 bytes), the data length (4 bytes), a
// checksum of those eight bytes, the new data and the old, then the record's new data, then
// its data as it was before the update. An entry is completed only into a frame whose every
// byte is old or new (a write cut anywhere, even inside a sector, leaves it so): never over
// a record that has taken the frame since. Bytes past eod that do not begin with the magic
// are no entry.
//
// Earlier versions kept the entry in a file "<base>.jnl" beside the data file, at offset
// 0, which is still read (and removed by reorganization and creation): "ijn3" (the head
// above with the data file's device and inode behind the length, so that it is never
// replayed into another file; behind the data, a checksum of each 512-byte sector piece of
// the old data in place of the old data itself), "ijn2" (the same without piece sums, so its
// frame is not checked piece by piece), and "ijnl" with a 16-byte head and no identity. Such a
// journal that is empty or begins with four zero bytes is clear: as good as none. It lies beside
// the file that the data file's name leads to once every link is followed, in that file's
// exact case.
#include "isam/journal.h"

#include <cstring>
#include <initializer_list>
#include <string>

#include "dosname/dos_name.h"
#include "isam/coding.h"
#include "isam/format.h"
#include "isam/frames.h"
#include "isam/io.h"
#include "isam/memory.h"

namespace isam {
namespace {

// The layouts of an entry's head: the fields behind the magic, then the checksum.
enum class OldData { none, piece_sums, bytes };
struct Layout {
    const char *magic;     // kWordSize bytes
    uint32_t head;         // bytes before the data
    uint32_t checked;      // bytes of fields behind the magic that the checksum covers
    bool names_data_file;  // device and inode follow the length
    OldData old;           // what follows the new data
};
constexpr uint32_t kIdentityChecked = journal_at::checksum - journal_at::record;
constexpr uint32_t kPlainChecked = journal_at::earlier_checksum - journal_at::record;
constexpr Layout kInFile = {kJournalMagic, kJournalHead, kPlainChecked, false, OldData::bytes};
constexpr Layout kSide = {kSideJournalMagic, kSideJournalHead, kIdentityChecked, true,
                          OldData::piece_sums};
constexpr Layout kIdentity = {kIdentityJournalMagic, kSideJournalHead, kIdentityChecked, true,
                              OldData::none};
constexpr Layout kEarlier = {kEarlierJournalMagic, kEarlierJournalHead, kPlainChecked, false,
                             OldData::none};
// The clear mark of a journal beside the data file: its first four bytes zero.
constexpr uint32_t kSideClear = kWordSize;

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

using Entry = JournalEntry;

uint64_t decode_fixed64(const uint8_t *in) {
    return decode_fixed32(in) | (uint64_t{decode_fixed32(in + kWordSize)} << 32);
}

// What a look at one place an entry may lie found: nothing (or a clear journal), an entry,
// bytes that are no entry of ours, something that is not a regular file where a journal
// beside the data file would lie, or nothing that could be read.
enum class Found { clear, complete, incomplete, foreign, not_a_file, unreadable };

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

// The layout of `layouts` whose magic the first `got` bytes begin (as far as they go);
// null for none.
const Layout *layout_of(const uint8_t *head, size_t got,
                        std::initializer_list<const Layout *> layouts) {
    size_t magic = got < kWordSize ? got : kWordSize;
    for (const Layout *l : layouts) {
        if (std::memcmp(head, l->magic, magic) == 0) return l;
    }
    return nullptr;
}

// Reads the entry of layout `l` at `at` in `j`, whose first `got` bytes are in `head`. An
// entry the library may have begun but not finished is incomplete; anything else that
// does not check is not an entry of ours.
Found read_body(io::File *j, uint64_t at, uint64_t length, const uint8_t *head, size_t got,
                const Layout &l, Entry *e) {
    if (got < l.head) return Found::incomplete;
    e->record = decode_fixed32(head + journal_at::record);
    e->size = decode_fixed32(head + journal_at::size);
    e->names_data_file = l.names_data_file;
    if (e->names_data_file) {
        e->data_file.device = decode_fixed64(head + journal_at::device);
        e->data_file.inode = decode_fixed64(head + journal_at::inode);
    }
    if (e->size >= kRecordLimit) return Found::foreign;
    e->knows_old_data = l.old == OldData::piece_sums;
    e->pieces = e->knows_old_data ? piece_count(e->record, e->size) : 0;
    uint32_t old_size = l.old == OldData::bytes ? e->size : e->pieces * kWordSize;
    if (length < at + l.head + e->size + old_size) return Found::incomplete;
    auto block = [](uint32_t n) {
        return static_cast<uint8_t *>(alloc_block(static_cast<uint16_t>(n ? n : 1)));
    };
    e->data = block(e->size);
    uint8_t *old = block(old_size);
    bool read = e->data && old && io::read_exact(j, at + l.head, e->data, e->size) &&
                io::read_exact(j, at + l.head + e->size, old, old_size);
    uint32_t sum =
        read ? checksum(head + journal_at::record, l.checked, e->data, e->size, old, old_size) : 0;
    for (uint32_t i = 0; read && i < e->pieces; ++i)
        e->old_sums[i] = decode_fixed32(old + i * kWordSize);
    if (read && l.old == OldData::bytes) {
        e->old_data = old;
        old = nullptr;
    }
    free_block(old);
    if (!read) return Found::unreadable;
    bool sound = sum == decode_fixed32(head + journal_at::record + l.checked);
    return sound ? Found::complete : Found::incomplete;
}

// Reads the entry in the data file at its eod: bytes there that do not begin with the
// magic are none.
Found read_in_file(io::File *data, uint32_t eod, Entry *e) {
    uint64_t length;
    if (!io::length(data, &length)) return Found::unreadable;
    if (length <= eod) return Found::clear;
    uint8_t head[kJournalHead] = {};
    size_t got = io::read_at(data, eod, head, sizeof head);
    if (io::error(data)) return Found::unreadable;
    if (!layout_of(head, got, {&kInFile})) return Found::clear;
    e->in_data_file = true;
    return read_body(data, eod, length, head, got, kInFile, e);
}

// Reads the entry of an open journal beside the data file.
Found read_side(io::File *j, Entry *e) {
    uint64_t length = io::kept_length(j);  // just opened
    uint8_t head[kSideJournalHead] = {};
    size_t got = io::read_at(j, 0, head, sizeof head);
    if (io::error(j)) return Found::unreadable;
    if (all_zero(head, got < kSideClear ? got : kSideClear)) return Found::clear;
    const Layout *layout = layout_of(head, got, {&kSide, &kIdentity, &kEarlier});
    if (!layout) return Found::foreign;
    return read_body(j, 0, length, head, got, *layout, e);
}

// What lies beside the data file at the journal's name: nothing, a clear journal or an
// entry; or something that is not a journal of ours (foreign), or cannot be read.
Found look_beside(io::File *data, Entry *e) {
    std::string name = journal_name(data);
    if (name.empty()) return Found::unreadable;
    io::Folder dir = io::folder_of(data);
    AtName at = what_lies_at(dir, name);
    if (at != AtName::file) return at == AtName::nothing ? Found::clear : Found::not_a_file;
    io::Why why = io::Why::none;
    io::File *j = io::open(dir, name, io::Mode::read_no_link, &why);
    if (!j) return why == io::Why::missing ? Found::clear : Found::unreadable;
    Found found = read_side(j, e);
    bool closed = io::close(j);
    return closed ? found : Found::unreadable;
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
    FrameHead frame;
    return read_live_frame(data, e.record, &frame) && frame.datalen == e.size;
}

// True when the frame still holds the update the entry was written for: each byte of its
// data (each sector piece, for entries that keep piece sums) is as it was before the update
// or as the update left it. A frame that another record has taken since (after a delete,
// say) fails, and the entry is never replayed over it.
bool holds_its_update(io::File *data, const Entry &e) {
    if ((!e.knows_old_data && !e.old_data) || e.size == 0) return true;
    auto *now = static_cast<uint8_t *>(alloc_block(static_cast<uint16_t>(e.size)));
    bool holds = now && io::read_exact(data, data_start(e.record), now, e.size);
    for (uint32_t i = 0; holds && e.old_data && i < e.size; ++i)
        holds = now[i] == e.old_data[i] || now[i] == e.data[i];
    for (uint32_t i = 0; holds && i < e.pieces; ++i) {
        uint32_t from = piece_start(e.record, e.size, i), to = piece_start(e.record, e.size, i + 1);
        bool old = fnv1a(kFnvStart, now + from, to - from) == e.old_sums[i];
        holds = old || std::memcmp(now + from, e.data + from, to - from) == 0;
    }
    free_block(now);
    return holds;
}

JournalVerdict verdict_of(Found found, io::File *data, const IsamFile &header, const Entry &e) {
    switch (found) {
        case Found::clear:
            return JournalVerdict::none;
        case Found::incomplete:
            return JournalVerdict::incomplete;
        case Found::complete:
            return names_live_frame(data, header, e) && holds_its_update(data, e)
                       ? JournalVerdict::complete
                       : JournalVerdict::unusable;
        case Found::foreign:
        case Found::not_a_file:
        case Found::unreadable:
            break;
    }
    return JournalVerdict::unusable;
}

// Looks at both places an entry may lie: in the data file, and (left by an earlier
// version) beside it. An entry in both is never guessed between.
JournalVerdict inspect(io::File *data, const IsamFile &header, Entry *e) {
    Found in_file = read_in_file(data, header.eod, e);
    if (in_file != Found::clear) {
        Entry beside;
        Found side = look_beside(data, &beside);
        if (side != Found::clear) return JournalVerdict::unusable;
        return verdict_of(in_file, data, header, *e);
    }
    return verdict_of(look_beside(data, e), data, header, *e);
}

}  // namespace

JournalEntry::~JournalEntry() {
    free_block(data);
    free_block(old_data);
}

std::string journal_name(const io::File *data) {
    std::string file = io::final_name(data);
    return file.empty() ? file : dos::sibling_name(file, "jnl");
}

JournalState journal_state(io::File *data, const IsamFile &header) {
    Entry e;
    Found found = read_in_file(data, header.eod, &e);
    if (found == Found::clear) {
        Entry beside;
        found = look_beside(data, &beside);
    }
    switch (found) {
        case Found::clear:
            return JournalState::absent;
        case Found::not_a_file:
        case Found::unreadable:
            return JournalState::refused;
        case Found::complete:
        case Found::incomplete:
        case Found::foreign:
            break;
    }
    return JournalState::present;
}

bool journal_discard(const io::File *data) {
    std::string name = journal_name(data);
    io::Why why = io::Why::none;
    return !name.empty() &&
           (io::remove(io::folder_of(data), name, &why) || why == io::Why::missing);
}

JournalVerdict judge_journal(io::File *data, const IsamFile &header, JournalEntry *entry) {
    JournalEntry unused;
    Entry *e = entry ? entry : &unused;
    JournalVerdict verdict = inspect(data, header, e);
    if (verdict != JournalVerdict::complete) {
        free_block(e->data);
        free_block(e->old_data);
        e->data = e->old_data = nullptr;
    }
    return verdict;
}

bool set_entry_aside(io::File *data, const IsamFile &header, const std::string &aside) {
    uint64_t length;
    if (!io::length(data, &length) || length <= header.eod) return true;
    io::Owned out(io::open(io::folder_of(data), aside, io::Mode::create_new, nullptr, data));
    if (!out) return false;
    uint8_t chunk[16384];
    for (uint64_t at = header.eod; at < length;) {
        size_t got = io::read_at(data, at, chunk, sizeof chunk);
        io::Piece piece{chunk, got};
        if (got == 0 || !io::write_at(out.get(), at - header.eod, &piece, 1)) return false;
        at += got;
    }
    return out.close_now() && io::truncate(data, header.eod);
}

}  // namespace isam
