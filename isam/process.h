// SPDX-License-Identifier: MIT
// Which process is running: a handle may write only in the process that opened it.
#pragma once

#include <cstdint>

namespace isam {

// A token of the running process, told without a system call: a child, however it was made
// (fork(), _Fork(), clone() without CLONE_VM), gets a token of its own on its first call into
// the library, and at that moment lets go of the files it inherited (io::drop_inherited), so
// that it never holds the parent's locks. fork() children let go at once.
uint64_t this_process();

}  // namespace isam
