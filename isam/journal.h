// SPDX-License-Identifier: MIT
// The update journal beside a data file (journal.cpp tells how it works).
#pragma once

#include <cstdint>
#include <string>

#include "isam/format.h"
#include "isam/io.h"
#include "isam/isam.h"

namespace isam {
// The name of the journal of the data file `data`, relative to data's folder: "<base>.jnl"
// beside the file that data's name leads to, in that file's case; empty when the name
// cannot be followed.
std::string journal_name(const io::File *data);
// Records the new data of the record at `record`, and checksums of its `old` data, before
// it is overwritten in place. False when the journal cannot be written, or holds an entry
// that may still be needed.
bool journal_begin(IsamFile *f, uint32_t record, const uint8_t *old, const uint8_t *data,
                   uint16_t size);
// Clears the entry once the record is overwritten. False when it stays.
bool journal_end(IsamFile *f);
// The record's write failed: the entry stays, for reorganization to complete the update,
// and no later update replaces it.
void journal_keep_entry(IsamFile *f);
// Closes the handle's journal, if it has one, and removes it; false, and the journal
// kept, when an entry may be pending (the file then opens with "file is dirty").
bool journal_close(IsamFile *f);
// The journal beside the data file: missing or clear (absent), holding something
// (present), or not a regular file, or unreadable (refused).
enum class JournalState { absent, present, refused };
JournalState journal_state(const io::File *data);
// Removes a journal left from an earlier file of that name; true when none is left.
bool journal_discard(const io::File *data);
// A complete journal entry: the new data of the record at `record`.
struct JournalEntry {
    uint32_t record = 0;
    uint32_t size = 0;
    uint8_t *data = nullptr;       // a block of `size` bytes
    bool names_data_file = false;  // false for an entry of an earlier version
    io::Identity data_file;        // the data file it belongs to
    // For entries of the current layout: a checksum of each sector piece of the record's
    // data before the update, so that the update is completed only into its own record.
    bool knows_old_data = false;
    uint32_t pieces = 0;
    uint32_t old_sums[kJournalMostPieces] = {};
    JournalEntry() = default;
    JournalEntry(const JournalEntry &) = delete;
    JournalEntry &operator=(const JournalEntry &) = delete;
    ~JournalEntry();
};
// What reorganization does with the journal beside a data file: nothing (none), drop an
// entry of an update that never touched the record (incomplete), complete the update of
// a complete entry that names a live frame of its length below eod that still holds the
// update it was written for: each sector piece old or new (complete); anything else it
// refuses (unusable): a journal that is not a regular file, cannot be read, is not one the
// library writes, belongs to another data file, names no such frame, or names a frame that
// has since taken other data (another record reusing it).
// Writes nothing; `entry`, when given, receives a complete entry.
enum class JournalVerdict { none, incomplete, complete, unusable };
JournalVerdict judge_journal(io::File *data, const IsamFile &header, JournalEntry *entry = nullptr);
}  // namespace isam
