// SPDX-License-Identifier: MIT
// The locks between handles, in this program and in others: which bytes a handle locks, and
// when (docs/file-format.md, section 7a, states them for every program that shares the
// files). All are locks of the data file, on single bytes far past any data:
//
//   open    shared while a handle has the file open; exclusive for a creation over the
//           file or a reorganization, which need it alone;
//   writer  exclusive from a handle's first change until its file is clean again (a flush
//           or its close): one writer at a time, and the mark of a live log;
//   read    shared during each read call of a handle that is not the writer (and while a
//           handle opens or reloads its index); exclusive during a checkpoint, while the
//           frames, the header and the index change.
//
// A would-be exclusive holder of `open` or `read` first takes the gate before it
// exclusively; every newcomer takes the gate shared together with its lock and lets go of
// the gate at once, so that it waits behind the one who asked first: a stream of readers
// never starves a checkpoint or a reorganization.
//
// No wait can go round in a circle: a handle waits for `writer` only in a change call,
// holding nothing but `open`; a checkpoint waits for `read` only, which read calls hold for
// microseconds and never while they wait; a reorganization waits for `open` holding only its
// gate, which a handle needs only to open. A wait that only another handle of this same
// program could end is refused at once.
#pragma once

#include <cstdint>

#include "isam/io.h"

namespace isam::locks {

constexpr uint64_t kBase = uint64_t{1} << 62;
// Each gate lies just before its lock.
constexpr uint64_t kOpenGate = kBase, kOpen = kBase + 1, kWriter = kBase + 2, kReadGate = kBase + 3,
                   kRead = kBase + 4;

// How long a checkpoint waits for read calls to end, and a read call for a checkpoint, at
// the least: a checkpoint or a read call takes milliseconds, so only a stopped program makes
// either wait that long.
constexpr unsigned kCheckpointWaitMs = 2000;

// How taking a lock ended: ok, busy (another handle holds it, and the wait is over or could
// never end), or failed (the lock call itself).
enum class Got { ok, busy, failed };

// `open` shared, behind the gate.
Got hold_open(io::File *data, io::Deadline &deadline);
// `open` exclusive, through the gate: no other handle has the file open.
Got hold_alone(io::File *data, io::Deadline &deadline);
// `writer` exclusive.
Got hold_writer(io::File *data, io::Deadline &deadline);
void drop_writer(io::File *data);
// `read` shared, behind the gate, and its release.
Got enter_read(io::File *data, io::Deadline &deadline);
void leave_read(io::File *data);
// `read` exclusive, through the gate, and its release.
Got hold_checkpoint(io::File *data, io::Deadline &deadline);
void drop_checkpoint(io::File *data);
// True when another handle holds `writer`: the log that the header names is a live one.
bool writer_alive(io::File *data);
// True when another handle has the file open (or it cannot be told).
bool others_open(io::File *data);

}  // namespace isam::locks
