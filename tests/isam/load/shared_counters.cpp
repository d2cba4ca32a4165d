// SPDX-License-Identifier: MIT
#include "tests/isam/load/shared_counters.h"

#include <signal.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace load {
namespace {

// Sets up the counters' shared mapping and each child's way of learning that it should stop.
// Unlike the counters, this flag belongs to one process: its handler sets it and stop_requested
// polls it.
volatile sig_atomic_t stop_flag = 0;

void on_stop(int) {
    stop_flag = 1;
}

}  // namespace

uint64_t StatusCounts::total() const {
    uint64_t sum = 0;
    for (const Counter &c : by_status)
        sum += c.load();
    return sum;
}

SharedCounters *map_shared_counters() {
    void *at = ::mmap(nullptr, sizeof(SharedCounters), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) {
        std::perror("mmap");
        std::exit(3);
    }
    return new (at) SharedCounters{};
}

void install_stop_handler() {
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    // Unblocking comes after the handler is installed, because a SIGTERM already pending is
    // delivered at once and would otherwise kill the child.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::sigprocmask(SIG_UNBLOCK, &term, nullptr);
}

bool stop_requested() {
    return stop_flag != 0;
}

}  // namespace load
