// SPDX-License-Identifier: MIT
// The process token: the process's id, kept in a block that the system wipes in every child
// process (io::wiped_block), so that reading it tells a child from its parent with no system
// call; a fork() child is told at once besides, by the fork handler (io::on_fork_child).
//
// Either may be refused. Without the fork handler a fork() child lets go of what it inherited
// at its first call into the library, as a child of _Fork() or clone() does. Without the wiped
// block (an older system, no memory) the process asks the system for its id at every call into
// the library, which costs a system call each but tells every child as surely. So a child is
// told in every case; the fork handler only makes it let go sooner.
#include "isam/process.h"

#include "isam/io.h"

namespace isam {
namespace {

constexpr size_t kBlockSize = sizeof(uint64_t);

bool g_set_up = false;
// The token in the wiped block (0 in a child that has not yet called the library), or null
// where the system wipes none: the token is then `g_pid`, the id of the process it was read in.
volatile uint64_t *g_word = nullptr;
uint64_t g_pid = 0;

// Makes the running process's id its token.
void keep(uint64_t pid) {
    g_pid = pid;
    if (g_word) *g_word = pid;
}

void child_after_fork() {
    io::drop_inherited();
    keep(io::process_id());
}

void set_up() {
    g_set_up = true;
    io::on_fork_child(child_after_fork);  // refused: the child is told at its first call
    g_word = static_cast<volatile uint64_t *>(io::wiped_block(kBlockSize));
    keep(io::process_id());
}

}  // namespace

uint64_t this_process() {
    if (!g_set_up) set_up();
    uint64_t now = g_word ? *g_word : io::process_id();
    if (now != g_pid) {
        // A new process: what the parent held is not ours.
        io::drop_inherited();
        keep(io::process_id());
    }
    return g_pid;
}

void restart_process_token() {
    io::let_go_of_wiped(const_cast<uint64_t *>(g_word), kBlockSize);
    g_word = nullptr;
    g_pid = 0;
    g_set_up = false;
}

}  // namespace isam
