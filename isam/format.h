// SPDX-License-Identifier: MIT
// The fixed facts of the record file format (docs/file-format.md describes it whole),
// shared by the library and its checker. Every integer on disk is little-endian (see
// coding.h).
//
// The data file is a header of ISAM_HEADER_SIZE bytes, then frames that tile the bytes
// from the header to eod. A frame is a link word (ISAM_LIVE, or the next free frame), a
// datalen word, then the record's data. The index file holds every key's entry array,
// one after the other; an entry is a key's bytes, then the record's frame offset.
#pragma once

#include <cstdint>

#include "isam/isam.h"

namespace isam {

// Bytes of the words of frames and entries: link, datalen, a frame offset.
constexpr uint32_t kWordSize = 4;

// --- the data file's header ---
// The first four bytes of a data file.
constexpr char kMagic[4] = {'i', 's', 'a', 'm'};
// The header's dirty word while the index file lags behind the data file.
constexpr uint16_t kDirtyMark = 0xFFFF;
// Size of a name buffer and of the header's name field: ISAM_NAME_MAX characters, ".dat"
// and the terminating NUL.
constexpr int kNameSize = ISAM_NAME_MAX + 5;
static_assert(sizeof(IsamFile::name) == kNameSize, "the name field holds a data file name");

// Offsets of the header's fields, and of the fields of a key slot within its slot. Words
// of two bytes but for magic, stream, freehead, eod and index (four) and name (kNameSize).
namespace header_at {
constexpr int magic = 0;
constexpr int stream = 4;  // a memory-only reference, written as zeros
constexpr int name = 8;
constexpr int reclen = name + kNameSize;
constexpr int maxrec = 32;
constexpr int nrec = 34;
constexpr int dirty = 36;
constexpr int freehead = 38;
constexpr int eod = 42;
constexpr int nkeys = 46;
constexpr int keys = 48;  // ISAM_MAX_KEYS key slots
}  // namespace header_at
static_assert(header_at::reclen == 30, "the name field runs up to reclen");
constexpr int kKeySlotSize = 16;
static_assert(header_at::keys + ISAM_MAX_KEYS * kKeySlotSize == ISAM_HEADER_SIZE);
namespace key_slot_at {
constexpr int index = 0;  // a memory-only reference, written as zeros
constexpr int kattr = 4;
constexpr int ktype = 6;
constexpr int koffset = 8;
constexpr int klen = 10;
constexpr int pos = 12;
constexpr int curlen = 14;
}  // namespace key_slot_at

// --- frames ---
// Record data stays below this length, so that a frame stays below 32768 bytes.
constexpr uint32_t kRecordLimit = ISAM_RECORD_LIMIT;
// Length of a frame's head, its link and datalen words; the datalen word comes second.
constexpr uint32_t kFrameHead = 2 * kWordSize;
constexpr uint32_t kDatalenAt = kWordSize;

// --- keys and the index file ---
// Bytes of an index entry behind the key's bytes: the record's frame offset.
constexpr uint32_t kEntryOffsetSize = ISAM_ENTRY_OFFSET_SIZE;
static_assert(kEntryOffsetSize == kWordSize);
// Bytes of one index entry of a key `klen` bytes long.
constexpr uint32_t entry_size(uint16_t klen) {
    return klen + kEntryOffsetSize;
}
// A key's entry array is one memory block of the original 16-bit platform: maxrec entries
// take at most this many bytes.
constexpr uint32_t kEntryArrayMax = 65535;
// A page key: the host byte, the page number (four bytes), the frame byte.
constexpr uint16_t kPageKeyBytes = 6;
constexpr int kPageNumberAt = 1, kPageNumberSize = 4, kPageFrameAt = 5;
static_assert(kPageNumberAt + kPageNumberSize == kPageFrameAt && kPageFrameAt + 1 == kPageKeyBytes);

// --- the update journals of earlier versions (journal.cpp) ---
// The last entry ("ijn4") lay in the data file itself, at its eod: magic, the record's
// frame offset, the data length, a checksum of those two fields, the data and the piece
// sums; then the piece sums (a checksum of each sector piece of the record's data before
// the update). Entries of earlier versions lie in a file "<base>.jnl" beside the data file,
// at offset 0: "ijn3" (magic, offset, length, the data file's device and inode, eight bytes
// each, a checksum; the data; the piece sums), "ijn2" (the same without piece sums) and
// "ijnl" (magic, offset, length, a checksum of those two fields and the data; the data).
namespace journal_at {
constexpr uint32_t record = 4;
constexpr uint32_t size = 8;
constexpr uint32_t device = 12;
constexpr uint32_t inode = 20;
constexpr uint32_t checksum = 28;
constexpr uint32_t earlier_checksum = 12;  // of "ijnl" and "ijn4"
}  // namespace journal_at
constexpr char kJournalMagic[4] = {'i', 'j', 'n', '4'};
constexpr char kSideJournalMagic[4] = {'i', 'j', 'n', '3'};
constexpr char kIdentityJournalMagic[4] = {'i', 'j', 'n', '2'};
constexpr char kEarlierJournalMagic[4] = {'i', 'j', 'n', 'l'};
constexpr uint32_t kJournalHead = 16, kSideJournalHead = 32, kEarlierJournalHead = 16;
// The pieces a record's data is cut into for those checksums: at every multiple of this
// many bytes of the data file, where a write cut short by a killed program may end.
constexpr uint32_t kJournalSector = 512;
// Pieces of the longest record: one more than the sectors it can cross.
constexpr uint32_t kJournalMostPieces =
    (ISAM_RECORD_LIMIT + kJournalSector - 1) / kJournalSector + 1;

}  // namespace isam
