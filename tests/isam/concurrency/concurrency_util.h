// SPDX-License-Identifier: MIT
// Helpers of the concurrency tests: the test records, memory shared between forked
// processes, child processes that end with _exit, and the monotonic clock.
//
// The records are of a fixed 64 bytes: id (unsigned 32-bit, key 0, unique), group (signed
// 16-bit, key 1, shared by many records and changed by most updates, so that updates move a
// key entry), two zero bytes, version (64-bit), checksum (32-bit), then payload bytes that
// follow from the id and the version. The checksum covers every other byte, so a record put
// together from two versions, or from a record and a frame's other bytes, shows.
#pragma once

#include <fcntl.h>  // AT_FDCWD, for the *_at calls
#include <sys/mman.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "isam/isam.h"

namespace conc {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kReclen = 64;
constexpr uint16_t kMaxrec = 4000;

IsamDef file_def(const char *name);

Bytes make_record(uint32_t id, uint64_t version);

struct Fields {
    uint32_t id;
    int16_t group;
    uint64_t version;
};
Fields fields_of(const uint8_t *record);

// Whether the kReclen bytes at `record` are one whole version of one record.
bool record_intact(const uint8_t *record);

// Creates `name` with records 0 to `count` - 1, record i at version i + 1, and closes it.
// Returns isam_status.
uint16_t create_file(const char *name, uint32_t count);

// --- time ---

uint64_t now_ns();
constexpr uint64_t ms_ns(uint64_t ms) {
    return ms * 1000000u;
}
inline double in_ms(uint64_t ns) {
    return static_cast<double>(ns) / 1e6;
}
void sleep_us(uint64_t us);

// Raises `max` to `value` when it is larger.
void raise_max(std::atomic<uint64_t> &max, uint64_t value);

// The seconds that a long case runs: QUELMA_CONCURRENCY_SECONDS when set to a whole number
// of at least `least`, else `fallback`.
unsigned run_seconds(unsigned fallback, unsigned least);

// --- shared memory and processes ---

// A T in memory that the forked children share with this process (T is made of atomics
// and plain numbers). Unmapped when it goes.
template <class T>
class Shared {
   public:
    Shared() {
        void *p =
            ::mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        t_ = new (p) T();
    }
    ~Shared() {
        t_->~T();
        ::munmap(t_, sizeof(T));
    }
    Shared(const Shared &) = delete;
    Shared &operator=(const Shared &) = delete;

    T *operator->() const { return t_; }
    T &operator*() const { return *t_; }

   private:
    T *t_;
};

// Runs `body` in a forked child, which then ends with _exit(0) (1 when `body` throws);
// returns the child's id, or -1 when fork failed. The child never returns into the test.
pid_t start_child(const std::function<void()> &body);

// Waits until `deadline` (of now_ns) for the child to end; kills it after. Returns an
// empty text when it ended with status 0, else what went wrong.
std::string wait_child(pid_t pid, uint64_t deadline);

// Kills the child with SIGKILL and waits for it.
void kill_child(pid_t pid);

// Waits until `ready` or the deadline; returns `ready`'s last value.
bool wait_until(const std::function<bool()> &ready, uint64_t deadline);

}  // namespace conc
