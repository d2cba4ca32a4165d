// SPDX-License-Identifier: MIT
// A read-only look at a record file's two files, without opening it through isam_open:
// a dirty or damaged file can be inspected, and nothing is ever written.
//
// check() tests every invariant of the format: the header's fields, the frames that tile
// 208 to eod, the free list, the live count, the index file's length and every key's
// entries. walk_frames() walks the frames as far as they go, for salvaging the records of
// a damaged file. Every read is bounded by the file's real length, and every walk by the
// number of frames, so any content, truncated or garbled, is safe to look at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "isam/format.h"
#include "isam/frames.h"
#include "isam/io.h"
#include "isam/isam.h"
#include "isam/journal.h"
#include "isam/pending.h"

namespace isam::check {

// One frame of the data file.
using Frame = isam::FrameHead;

// The two files of a record file, open for reading only. The data file holds `open`
// shared while they are open, so that no creation or reorganization replaces them
// meanwhile; a writer may go on writing its log beside them, which they read as its last
// checkpoint left the file.
struct Files {
    std::string data_name;                          // the DOS name asked for
    std::string index_name, journal_name;           // host paths, beside the data file found
    std::string journal_aside;                      // where compact --drop-journal moves it
    JournalVerdict journal = JournalVerdict::none;  // what reorganization does with it
    // A complete entry's record offset and new data, which salvage reads in its place.
    uint32_t journal_record = 0;
    std::vector<uint8_t> journal_data;
    // The file waits for reorganization: its header carries the dirty mark (a writer
    // ended before the file was saved whole), or it names the log of a writer that ended
    // before its checkpoint. A live writer's log leaves the file clean.
    bool dirty = false;
    // The log of a dirty file: the changes since its last checkpoint, which the frames are
    // read through, and the records that carried them (-1: no log). The header's counts are
    // then those of the log's last record.
    PendingFrames changes;
    long logged = -1;
    // open_files failed as another program holds the file alone (a creation or a
    // reorganization), or its checkpoint did not end in time.
    bool in_use = false;
    io::File *data = nullptr;
    io::File *index = nullptr;  // null when the index file is missing
    uint64_t data_size = 0, index_size = 0;
    IsamFile header{};  // decoded field by field; references null
    // The header's bytes as open_files read them, to tell a checkpoint since (see
    // checkpointed_since).
    uint8_t header_image[ISAM_HEADER_SIZE] = {};

    Files() = default;
    Files(const Files &) = delete;
    Files &operator=(const Files &) = delete;
    ~Files();
};

// Opens the files of record file `base` (a DOS name without extension, of any length)
// and reads the header. False, with the reason in `why`, when the data file cannot be
// opened or read, is in use (in_use), is shorter than a header, or lacks the "isam" magic.
bool open_files(const std::string &base, Files &files, std::string &why);

// True when a writer beside this program has checkpointed the file since open_files read
// its header (its counts, its mark or its generation differ now): what was read since may
// mix two checkpoints, and is to be read again. False also when it cannot be told.
bool checkpointed_since(const Files &files);

// True when a handle, in this program or another, holds record file `base` open.
bool in_use(const std::string &base);

// Moves a journal that reorganization cannot use aside, to the journal's name with ".bad"
// added ("BASE.jnl.bad"; an entry in the data file goes there, and the data file is cut
// back to its end of data), so that the file can be reorganized without it; a journal it
// can use stays. False, with the
// reason in `why`, when a handle holds the file, the ".bad" name is taken, or the move
// fails. `moved` tells whether a journal was moved.
bool set_journal_aside(const std::string &base, bool &moved, std::string &why);

// The frames from 208 on, in file order, as far as they go.
struct FrameWalk {
    std::vector<Frame> frames;
    uint64_t end = ISAM_HEADER_SIZE;  // where the walk stopped
    std::string stop;                 // empty when it reached its limit exactly; else why not
};

// The frame of `frames` (in file order, as a walk gives them) that starts at `offset`, or
// null when none does.
const Frame *find_frame(const std::vector<Frame> &frames, uint32_t offset);

// Walks the frames up to `limit` (normally eod), stopping at the first frame whose head or
// data would cross `limit` or the end of the data file. With `salvage`, a walk that reaches
// `limit` goes on towards the end of the file for as long as the frames look like ones the
// library writes (records appended after the header was last written).
FrameWalk walk_frames(const Files &files, uint64_t limit, bool salvage = false);

// What check() found.
struct Report {
    FrameWalk walk;
    uint32_t live_frames = 0, free_frames = 0;
    uint64_t free_bytes = 0;  // free frames' bytes, heads included
    bool checked_index = false;
    std::vector<std::string> problems;  // the first kProblemCap found
    uint64_t problem_count = 0;         // all found
    bool io_error = false;              // a read failed: the result is incomplete
};
constexpr size_t kProblemCap = 1000;

// Checks every invariant of the open record file. A dirty file's index file may lag
// behind its frames, so it is reported as dirty and checked from its frames alone (read
// through its log, where it names one).
Report check(const Files &files);

// Problems of a header's own fields (keys, counts, lengths), without looking at files:
// also the test of a new file's definition.
std::vector<std::string> header_problems(const IsamFile &h);

// Problems of the header that a new file made by `def` would have: the test of a
// definition before any file is made.
std::vector<std::string> definition_problems(const IsamDef &def);

// Reads `length` bytes of record data at `at` bytes into the frame at `offset`; false when
// the bytes are not all in the data file.
bool read_data(const Files &files, uint32_t offset, uint32_t at, uint32_t length,
               std::vector<uint8_t> &out);

// The record offsets of key k's entries, in index order, as far as the index file holds
// them (at most nrec). Empty when the key is not defined or the index file is missing.
std::vector<uint32_t> key_order(const Files &files, int k);

// Name of a compare type ("signed", "unsigned", "none", "nocase", "bytes", "page"), or
// null above 5; and the type of a name, or -1.
const char *type_name(uint16_t ktype);
int type_of(const std::string &name);

}  // namespace isam::check
