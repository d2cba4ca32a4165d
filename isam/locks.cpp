// SPDX-License-Identifier: MIT
#include "isam/locks.h"

namespace isam::locks {
namespace {

Got got_of(io::Locked locked) {
    return locked == io::Locked::ok     ? Got::ok
           : locked == io::Locked::busy ? Got::busy
                                        : Got::failed;
}

// `byte` shared, taken together with the gate just before it and the gate let go of at
// once: a newcomer never passes one who holds the gate.
Got behind_gate(io::File *data, uint64_t gate, io::Deadline &deadline) {
    Got got = got_of(io::lock_range_until(data, gate, 2, io::Lock::shared, deadline));
    if (got != Got::ok) return got;
    if (io::unlock_range(data, gate, 1)) return Got::ok;
    io::unlock_range(data, gate, 2);
    return Got::failed;
}

// `byte` exclusive, with the gate taken first and kept until both are let go of.
Got through_gate(io::File *data, uint64_t gate, io::Deadline &deadline) {
    Got got = got_of(io::lock_range_until(data, gate, 1, io::Lock::exclusive, deadline));
    if (got == Got::ok) {
        got = got_of(io::lock_range_until(data, gate + 1, 1, io::Lock::exclusive, deadline));
    }
    if (got != Got::ok) io::unlock_range(data, gate, 2);
    return got;
}

}  // namespace

Got hold_open(io::File *data, io::Deadline &deadline) {
    return behind_gate(data, kOpenGate, deadline);
}

Got hold_alone(io::File *data, io::Deadline &deadline) {
    // Another handle of this program has the file open: it cannot close while this waits.
    if (io::range_locked_in_process(data, kOpen, 1, io::Lock::exclusive)) return Got::busy;
    return through_gate(data, kOpenGate, deadline);
}

Got hold_writer(io::File *data, io::Deadline &deadline) {
    if (io::range_locked_in_process(data, kWriter, 1, io::Lock::exclusive)) return Got::busy;
    return got_of(io::lock_range_until(data, kWriter, 1, io::Lock::exclusive, deadline));
}

void drop_writer(io::File *data) {
    io::unlock_range(data, kWriter, 1);
}

Got enter_read(io::File *data, io::Deadline &deadline) {
    return behind_gate(data, kReadGate, deadline);
}

void leave_read(io::File *data) {
    io::unlock_range(data, kRead, 1);
}

Got hold_checkpoint(io::File *data, io::Deadline &deadline) {
    return through_gate(data, kReadGate, deadline);
}

void drop_checkpoint(io::File *data) {
    io::unlock_range(data, kReadGate, 2);
}

bool writer_alive(io::File *data) {
    return io::range_locked_by_other(data, kWriter, 1, io::Lock::exclusive);
}

bool others_open(io::File *data) {
    return io::range_locked_by_other(data, kOpen, 1, io::Lock::exclusive);
}

}  // namespace isam::locks
