// SPDX-License-Identifier: MIT
// The update journal beside a data file (journal.cpp tells how it works).
#pragma once

#include <cstdint>
#include <string>

#include "isam/format.h"
#include "isam/io.h"
#include "isam/isam.h"

namespace isam {
// The name of the journal that earlier versions kept beside the data file `data`, relative
// to data's folder: "<base>.jnl" beside the file that data's name leads to, in that file's
// case; empty when the name cannot be followed.
std::string journal_name(const io::File *data);
// Whether an entry lies in the data file (past the eod of `header`) or beside it: none or
// only a clear journal (absent), an entry (present), or something that is not a regular
// file, or unreadable (refused).
enum class JournalState { absent, present, refused };
JournalState journal_state(io::File *data, const IsamFile &header);
// Removes a journal beside the data file, left by an earlier version; true when none is
// left.
bool journal_discard(const io::File *data);
// A complete journal entry: the new data of the record at `record`.
struct JournalEntry {
    uint32_t record = 0;
    uint32_t size = 0;
    uint8_t *data = nullptr;       // a block of `size` bytes
    bool in_data_file = false;     // past the data file's eod, not beside it
    bool names_data_file = false;  // an entry beside it that names the data file
    io::Identity data_file;        // the data file it belongs to
    // The record's data before the update ("ijn4"), or a checksum of each sector piece of
    // it ("ijn3"), so that the update is completed only into its own record.
    uint8_t *old_data = nullptr;  // a block of `size` bytes, or null
    bool knows_old_data = false;
    uint32_t pieces = 0;
    uint32_t old_sums[kJournalMostPieces] = {};
    JournalEntry() = default;
    JournalEntry(const JournalEntry &) = delete;
    JournalEntry &operator=(const JournalEntry &) = delete;
    ~JournalEntry();
};
// What reorganization does with the journal of a data file: nothing (none), drop an entry
// of an update that never touched the record (incomplete), complete the update of a
// complete entry that names a live frame of its length below eod that still holds the
// update it was written for: each sector piece old or new (complete); anything else it
// refuses (unusable): an entry both in the file and beside it, a journal beside it that is
// not a regular file, cannot be read, is not one the library writes or belongs to another
// data file, an entry that names no such frame, or names a frame that has since taken other
// data (another record reusing it).
// Writes nothing; `entry`, when given, receives where the entry lies and a complete entry.
enum class JournalVerdict { none, incomplete, complete, unusable };
JournalVerdict judge_journal(io::File *data, const IsamFile &header, JournalEntry *entry = nullptr);
// Moves whatever lies past the data file's eod into a new file `aside` beside it (never
// replacing an entry there), and cuts the data file back to its eod; true when nothing
// lies past the eod.
bool set_entry_aside(io::File *data, const IsamFile &header, const std::string &aside);
}  // namespace isam
