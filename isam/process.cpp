// SPDX-License-Identifier: MIT
// The process token: a word in a page that the system wipes in every child process
// (MADV_WIPEONFORK), so that reading it tells a child from its parent with no system call.
// Where the system cannot wipe the page, fork() children are told by pthread_atfork alone.
#include "isam/process.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include "isam/io.h"

namespace isam {
namespace {

constexpr size_t kPageSize = 4096;

// Zero in a child that has not yet called the library.
volatile uint64_t *token_word() {
    static volatile uint64_t *word = [] {
        void *page =
            ::mmap(nullptr, kPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        static uint64_t fallback = 0;
        if (page == MAP_FAILED) return static_cast<volatile uint64_t *>(&fallback);
        ::madvise(page, kPageSize, MADV_WIPEONFORK);  // where it fails, pthread_atfork tells
        return static_cast<volatile uint64_t *>(page);
    }();
    return word;
}

void child_after_fork() {
    *token_word() = 0;
    io::drop_inherited();
}

}  // namespace

uint64_t this_process() {
    static bool handler = ::pthread_atfork(nullptr, nullptr, child_after_fork) == 0;
    (void)handler;
    volatile uint64_t *word = token_word();
    if (*word == 0) {
        // A new process (or the first call of this one): what the parent held is not ours.
        static bool first = true;
        if (!first) io::drop_inherited();
        first = false;
        *word = static_cast<uint64_t>(::getpid());
    }
    return *word;
}

}  // namespace isam
