// SPDX-License-Identifier: MIT
// Each writer's append-only log of its changes, one text line each, written with one
// write() call to a file opened with O_APPEND, so that a killed writer leaves whole lines:
//   S                   a writer (first or restarted) starts on this slot
//   B <op> <id> <ver>   a change is about to be made (op: i insert, d delete, u update)
//   A                   the library acknowledged it (status 0)
//   R <status>          the library refused it: nothing changed
// A B that no A or R follows before the next S (or the end) was in flight when its writer
// was killed: the file may hold either state of that record.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace load {

enum class Op : char { insert = 'i', remove = 'd', update = 'u' };

// A record's state: its version, or none when it is absent.
using State = std::optional<uint32_t>;

class ChangeLog {
   public:
    explicit ChangeLog(const std::string &path);
    ~ChangeLog();
    ChangeLog(const ChangeLog &) = delete;
    ChangeLog &operator=(const ChangeLog &) = delete;

    void started();
    void intent(Op op, uint32_t id, uint32_t version);
    void acknowledged();
    void refused(uint16_t status);

   private:
    void line(const std::string &text);
    int fd_;
};

// What one writer's log says the file must hold of its records.
struct Replay {
    std::map<uint32_t, State> expected;                     // acknowledged state
    std::map<uint32_t, std::pair<State, State>> in_flight;  // either state is right
    uint32_t next_number = 0;              // the writer's next unused running number
    uint64_t acknowledged[3] = {0, 0, 0};  // inserts, deletes, updates
    uint64_t refused = 0;
    bool readable = true;
};

Replay replay_log(const std::string &path);

int op_index(Op op);
std::string log_name(int slot);

}  // namespace load
