// SPDX-License-Identifier: MIT
#include "tests/isam/load/supervisor.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "tests/isam/load/roles.h"

namespace load {
namespace {

using Clock = std::chrono::steady_clock;

enum class Role { writer, reader, reorganizer };

struct Child {
    Role role;
    int slot;
    pid_t pid = -1;
    int starts = 0;
};

class Supervisor {
   public:
    Supervisor(const LoadOptions &o, SharedCounters *c)
        : options_(o), counters_(c), random_(o.seed) {
        for (int i = 0; i < o.writers; ++i)
            children_.push_back({Role::writer, i});
        for (int i = 0; i < o.readers; ++i)
            children_.push_back({Role::reader, i});
        if (!o.links) children_.push_back({Role::reorganizer, 0});
    }

    RunFigures run() {
        // SIGTERM stays blocked until a child has its handler in place: a child started
        // just before the end must not die of it.
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &term, nullptr);
        for (Child &c : children_)
            start(c);
        Clock::time_point end = Clock::now() + std::chrono::seconds(options_.seconds);
        Clock::time_point next_kill = Clock::now() + kill_interval();
        while (Clock::now() < end) {
            ::usleep(10000);
            reap_failed();
            if (!options_.tight && !options_.links && Clock::now() >= next_kill) {
                kill_one();
                next_kill = Clock::now() + kill_interval();
            }
        }
        stop_all();
        return figures_;
    }

   private:
    std::chrono::milliseconds kill_interval() {
        return std::chrono::milliseconds(50 + random_() % 350);
    }

    void start(Child &c) {
        uint32_t seed = options_.seed * 7919u + static_cast<uint32_t>(c.slot) * 104729u +
                        static_cast<uint32_t>(c.starts) * 15485863u + static_cast<uint32_t>(c.role);
        ++c.starts;
        ++figures_.processes;
        pid_t pid = ::fork();
        if (pid < 0) {
            std::perror("fork");
            ++figures_.failed;
            return;
        }
        if (pid > 0) {
            c.pid = pid;
            return;
        }
        install_stop_handler();  // and lets SIGTERM through again
        if (c.role == Role::writer) run_writer(options_, c.slot, seed, counters_);
        if (c.role == Role::reader) run_reader(options_, c.slot, seed, counters_);
        run_reorganizer(options_, seed, counters_);
    }

    // A child that ended by itself failed: it is counted, reported and started again.
    void reap_failed() {
        for (Child &c : children_) {
            int status = 0;
            if (c.pid < 0 || ::waitpid(c.pid, &status, WNOHANG) != c.pid) continue;
            ++figures_.failed;
            std::fprintf(stderr, "load: %s %d ended by itself (wait status %d)\n", name(c.role),
                         c.slot, status);
            start(c);
        }
    }

    // Every other kill is aimed at a writer in the middle of a change: between its logged
    // intent and its acknowledgement, where a kill at a random moment seldom lands.
    void kill_one() {
        size_t killable = static_cast<size_t>(options_.writers + options_.readers);
        Child &c = children_[random_() % killable];
        if (c.pid < 0) return;
        if (c.role == Role::writer && random_() % 2 == 0 && wait_for_change(c.slot))
            ++counters_->aimed_kills;
        ::kill(c.pid, SIGKILL);
        ::waitpid(c.pid, nullptr, 0);
        // A writer killed in a flush or close is checkpointing no more.
        if (c.role == Role::writer && counters_->writer_checkpoints[c.slot].load() % 2 != 0)
            ++counters_->writer_checkpoints[c.slot];
        ++figures_.kills;
        start(c);
    }

    // Waits up to 0.2 s for the writer to be making a change, then a random few
    // microseconds more, so that the kill lands at any point of it.
    bool wait_for_change(int slot) {
        Clock::time_point limit = Clock::now() + std::chrono::milliseconds(200);
        while (counters_->writer_phase[slot].load() != kChanging) {
            if (Clock::now() >= limit) return false;
        }
        for (unsigned spin = random_() % 2000; spin > 0; --spin)
            std::atomic_signal_fence(std::memory_order_seq_cst);
        return true;
    }

    // Asks every child to stop and waits for it; one that has not ended after 20 s is
    // killed and counted as failed.
    void stop_all() {
        for (Child &c : children_)
            if (c.pid > 0) ::kill(c.pid, SIGTERM);
        Clock::time_point limit = Clock::now() + std::chrono::seconds(20);
        for (Child &c : children_) {
            if (c.pid < 0) continue;
            int status = 0;
            if (!wait_until(c.pid, limit, &status)) {
                std::fprintf(stderr, "load: %s %d did not stop\n", name(c.role), c.slot);
                ::kill(c.pid, SIGKILL);
                ::waitpid(c.pid, &status, 0);
                ++figures_.failed;
            } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                std::fprintf(stderr, "load: %s %d failed (wait status %d)\n", name(c.role), c.slot,
                             status);
                ++figures_.failed;
            }
            c.pid = -1;
        }
    }

    static bool wait_until(pid_t pid, Clock::time_point limit, int *status) {
        while (::waitpid(pid, status, WNOHANG) == 0) {
            if (Clock::now() >= limit) return false;
            ::usleep(10000);
        }
        return true;
    }

    static const char *name(Role role) {
        return role == Role::writer ? "writer" : role == Role::reader ? "reader" : "reorganizer";
    }

    const LoadOptions &options_;
    SharedCounters *counters_;
    std::mt19937 random_;
    std::vector<Child> children_;
    RunFigures figures_;
};

}  // namespace

RunFigures supervise(const LoadOptions &options, SharedCounters *counters) {
    return Supervisor(options, counters).run();
}

}  // namespace load
