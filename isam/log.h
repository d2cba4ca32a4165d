// SPDX-License-Identifier: MIT
// The log inside the data file (docs/file-format.md, section 7): between two checkpoints
// every change of the frames is one record appended to it, and nothing else of the file
// changes. A record proves itself complete: it carries the log's salt, its sequence
// number and a checksum chained to the record before, so that a power loss leaves a
// complete prefix of the log and nothing after it that could pass for a change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "isam/io.h"

namespace isam {

// The header's fields that a change sets, as they stand after it.
struct LogCounts {
    uint16_t nrec = 0;
    uint32_t freehead = 0;
    uint32_t eod = 0;
};

// Where the log of a file whose last checkpoint left `eod` lies: past the room that the
// frames appended before the next checkpoint may take. The room is at least kLogLimit
// for large files and as large as the data for small ones, so that a small file's log
// stays near it.
uint64_t log_start(uint32_t eod);
// A log is checkpointed before it would grow past this many bytes: it bounds the memory
// of the pending changes and the frames that may be appended meanwhile.
constexpr uint64_t kLogLimit = 4 << 20;
// Bytes of a record's head, and of a record carrying `size` bytes of frame.
constexpr uint32_t kLogHead = 32;
uint32_t log_record_size(uint32_t size);

// The log a handle appends to: where it starts and ends, its salt, and the last record's
// sequence number and checksum.
struct LogWriter {
    bool open = false;
    uint64_t start = 0;
    uint64_t end = 0;
    uint32_t salt = 0;
    uint32_t next_sequence = 0;
    uint32_t chain = 0;  // the last record's checksum (the salt before the first)
};
// Starts a new log at `start`, with a new salt: records of any earlier log there end it.
void log_begin(LogWriter *log, uint64_t start);
// Appends the record of one change, in one write call and with no sync: the bytes that go
// to `offset` of the data file are the `head_size` bytes of `head` (a frame's head, or a
// data length word, or none), then the `size` bytes of `bytes`. False when the write failed (the
// log then ends before this record, as its checksum shows).
bool log_append(io::File *data, LogWriter *log, const LogCounts &after, uint32_t offset,
                const uint8_t *head, uint32_t head_size, const uint8_t *bytes, uint32_t size);

// One record read back.
struct LogRecord {
    LogCounts after;
    uint32_t offset = 0;
    uint32_t size = 0;
    const uint8_t *bytes = nullptr;  // valid during the visit only
};
// Reads the log of salt `salt` at `start` of `data` record by record, handing each complete
// one to `visit` in order, and stops at the first that is not (cut, torn, of another log) or
// whose bytes would go outside [ISAM_HEADER_SIZE, start). Returns the records visited; -1 when a
// read failed.
long read_log(io::File *data, uint64_t start, uint32_t salt,
              const std::function<void(const LogRecord &)> &visit);

}  // namespace isam
