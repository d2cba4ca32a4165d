// SPDX-License-Identifier: MIT
#include "tests/isam/load/change_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace load {

// Writes a writer's changes to its log and later rebuilds from that log what the record file must
// hold. A caller logs an intent before touching the file, then its acknowledgement or refusal.
// Replay keeps one pending intent at a time, and the line that follows decides whether it is
// applied, dropped or left open to either outcome.
std::string log_name(int slot) {
    return "writer" + std::to_string(slot) + ".log";
}

int op_index(Op op) {
    return op == Op::insert ? 0 : op == Op::remove ? 1 : 2;
}

// Without O_TRUNC, a restarted writer continues the log of its predecessor, so replay sees the
// slot's whole history.
ChangeLog::ChangeLog(const std::string &path)
    : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {
    if (fd_ < 0) {
        std::perror(path.c_str());
        ::_exit(3);
    }
}

ChangeLog::~ChangeLog() {
    ::close(fd_);
}

// A log that cannot be written makes every later check meaningless: the writer stops.
void ChangeLog::line(const std::string &text) {
    std::string whole = text + "\n";
    // A short write counts as a failure too, since the rest would need a second write and a kill
    // between them could leave a partial line.
    if (::write(fd_, whole.data(), whole.size()) != static_cast<ssize_t>(whole.size())) {
        std::perror("writing the change log");
        ::_exit(3);
    }
}

void ChangeLog::started() {
    line("S");
}

void ChangeLog::intent(Op op, uint32_t id, uint32_t version) {
    line("B " + std::string(1, static_cast<char>(op)) + " " + std::to_string(id) + " " +
         std::to_string(version));
}

void ChangeLog::acknowledged() {
    line("A");
}

void ChangeLog::refused(uint16_t status) {
    line("R " + std::to_string(status));
}

namespace {

struct Pending {
    Op op;
    uint32_t id, version;
};

State state_after(const Pending &p) {
    return p.op == Op::remove ? State{} : State{p.version};
}

// An id never acknowledged counts as absent, so an insert of version 1 cut short yields the pair
// absent or 1.
State current(const Replay &r, uint32_t id) {
    auto it = r.expected.find(id);
    return it == r.expected.end() ? State{} : it->second;
}

// The change in flight when its writer died: its record is left to either state, and no
// later writer touches it again.
void leave_in_flight(Replay &r, const Pending &p) {
    // The old state must be read before the erase below, or it would always come out absent.
    r.in_flight[p.id] = {current(r, p.id), state_after(p)};
    r.expected.erase(p.id);
}

void apply(Replay &r, const Pending &p) {
    // A delete stores an empty state rather than erasing the id, so the final check still verifies
    // that the record is gone.
    r.expected[p.id] = state_after(p);
    ++r.acknowledged[op_index(p.op)];
}

}  // namespace

Replay replay_log(const std::string &path) {
    Replay r;
    std::ifstream in(path);
    std::optional<Pending> pending;
    for (std::string text; std::getline(in, text);) {
        std::istringstream words(text);
        char kind = 0, op = 0;
        words >> kind;
        if (kind == 'B') {
            Pending p{};
            words >> op >> p.id >> p.version;
            p.op = static_cast<Op>(op);
            if (pending) leave_in_flight(r, *pending);
            pending = p;
            // The low 24 bits of an id are its running number: 0x02000005 gives 6. The maximum
            // keeps an update of an older record from lowering it.
            r.next_number = std::max(r.next_number, (p.id & 0xFFFFFFu) + 1);
        } else if (kind == 'A' && pending) {
            apply(r, *pending);
            pending.reset();
        } else if (kind == 'R' && pending) {
            ++r.refused;
            pending.reset();
        } else if (kind == 'S' && pending) {
            leave_in_flight(r, *pending);
            pending.reset();
        } else if (kind != 'S') {
            // Reached by an A or R without a pending B, and by blank or unknown lines.
            r.readable = false;
        }
    }
    // The log may end right after a B, with no later S to settle it.
    if (pending) leave_in_flight(r, *pending);
    return r;
}

}  // namespace load
