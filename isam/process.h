// SPDX-License-Identifier: MIT
// Which process is running: a handle may write only in the process that opened it.
#pragma once

#include <cstdint>

namespace isam {

// A token of the running process, told without a system call: a child, however it was made
// (fork(), _Fork(), clone() without CLONE_VM), gets a token of its own on its first call into
// the library, and at that moment lets go of the files it inherited (io::drop_inherited), so
// that it never holds the parent's locks; fork() children let go at once, where the system
// takes the library's fork handler. The token is the process's id. Where the system refuses
// the memory that tells a child without a system call, every call asks the system for the id
// (see process.cpp): a child is told all the same.
uint64_t this_process();

// Test hook: lets go of how this process tells its children, so that its next call into the
// library sets that up again through the seam (where a test can make those calls fail).
void restart_process_token();

}  // namespace isam
