// SPDX-License-Identifier: MIT
#include "tests/isam/concurrency/concurrency_util.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/record_words.h"

namespace conc {
namespace {

// Bytes 0 to 3 hold the id and 6 and 7 stay zero; the group, version and payload are derived from,
// or checked against, the id and version alone.
constexpr size_t kGroupAt = 4, kVersionAt = 8, kChecksumAt = 16, kPayloadAt = 20;

using quelma_test::get32;
using quelma_test::mix;
using quelma_test::put32;

// Leaves the checksum field out of the sum: make_record calls this while that field is still zero,
// record_intact once it is filled.
uint32_t checksum(const uint8_t *record) {
    return quelma_test::checksum_without(record, kReclen, kChecksumAt);
}

}  // namespace

IsamDef file_def(const char *name) {
    IsamDef d{};
    d.name = name;
    d.reclen = kReclen;
    d.maxrec = kMaxrec;
    d.nkeys = 2;
    d.keys[0] = {0, ISAM_KEY_UNSIGNED, 0, 4};
    d.keys[1] = {0, ISAM_KEY_SIGNED, kGroupAt, 2};
    return d;
}

// The same id and version give the same bytes, which lets record_intact rebuild a record from
// those two fields and compare.
Bytes make_record(uint32_t id, uint64_t version) {
    Bytes r(kReclen, 0);
    uint32_t seed = mix(id * 2654435761u ^ static_cast<uint32_t>(version) ^
                        static_cast<uint32_t>(version >> 32) * 40503u);
    put32(&r[0], id);
    // Maps the seed to -32..31: a seed of 70 gives 6, then -26, stored as the bytes 0xe6 0xff.
    uint16_t group = static_cast<uint16_t>(static_cast<int16_t>(seed % 64) - 32);
    r[kGroupAt] = static_cast<uint8_t>(group);
    r[kGroupAt + 1] = static_cast<uint8_t>(group >> 8);
    put32(&r[kVersionAt], static_cast<uint32_t>(version));
    put32(&r[kVersionAt + 4], static_cast<uint32_t>(version >> 32));
    for (size_t i = kPayloadAt; i < kReclen; ++i)
        r[i] = static_cast<uint8_t>(mix(seed + static_cast<uint32_t>(i)));
    put32(&r[kChecksumAt], checksum(r.data()));
    return r;
}

Fields fields_of(const uint8_t *record) {
    auto group = static_cast<int16_t>(record[kGroupAt] | record[kGroupAt + 1] << 8);
    // The high word is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    uint64_t version = get32(record + kVersionAt) | uint64_t{get32(record + kVersionAt + 4)} << 32;
    return {get32(record), group, version};
}

bool record_intact(const uint8_t *record) {
    if (get32(record + kChecksumAt) != checksum(record)) return false;
    Fields f = fields_of(record);
    // The rebuilt record must match in every byte, so a group or payload that belongs to another
    // version fails here even if its checksum agrees.
    return make_record(f.id, f.version) == Bytes(record, record + kReclen);
}

uint16_t create_file(const char *name, uint32_t count) {
    IsamDef def = file_def(name);
    isam_create(&def);
    if (isam_status != ISAM_OKAY) return isam_status;
    IsamFile f{};
    isam_open_at(&f, AT_FDCWD, name, ISAM_NO_SYNC);
    if (isam_status != ISAM_OKAY) return isam_status;
    for (uint32_t id = 0; id < count; ++id) {
        Bytes r = make_record(id, id + 1);
        isam_access(&f, r.data(), kReclen, 0, ISAM_INSERT);
        if (isam_status != ISAM_OKAY) {
            // Kept before the close so that the caller gets the insert's status.
            uint16_t status = isam_status;
            isam_close(&f);
            return status;
        }
    }
    return isam_close(&f);
}

uint64_t now_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

void sleep_us(uint64_t us) {
    timespec t{static_cast<time_t>(us / 1000000u), static_cast<long>(us % 1000000u * 1000u)};
    // An interrupted nanosleep leaves the remaining time in t, so the loop sleeps only the rest.
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

void raise_max(std::atomic<uint64_t> &max, uint64_t value) {
    uint64_t seen = max.load();
    // A failed exchange reloads seen, so the loop ends once the maximum has reached value,
    // whichever thread raised it.
    while (value > seen && !max.compare_exchange_weak(seen, value)) {
    }
}

unsigned run_seconds(unsigned fallback, unsigned least) {
    const char *text = std::getenv("QUELMA_CONCURRENCY_SECONDS");
    if (!text || !*text) return fallback;
    char *end = nullptr;
    unsigned long n = std::strtoul(text, &end, 10);
    // Out-of-range numbers and trailing text give the fallback and are not clamped: "3601" and
    // "12x" both do.
    if (*end || n < least || n > 3600) return fallback;
    return static_cast<unsigned>(n);
}

// The child leaves through _exit, so it neither runs the parent's exit handlers nor flushes its
// copied stdio buffers. A failed fork returns -1, which wait_child and kill_child accept.
pid_t start_child(const std::function<void()> &body) {
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    int code = 0;
    try {
        body();
    } catch (...) {
        code = 1;
    }
    ::_exit(code);
}

// Returns an empty string only for exit status 0. The deadline is a now_ns time, checked after
// waitpid, so a child that has already ended is still reaped and judged by its status.
std::string wait_child(pid_t pid, uint64_t deadline) {
    if (pid <= 0) return "the child was not started";
    int status = 0;
    for (;;) {
        pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) break;
        if (got < 0) return std::string("waitpid: ") + std::strerror(errno);
        if (now_ns() >= deadline) {
            kill_child(pid);
            return "the child did not end in time and was killed";
        }
        sleep_us(2000);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    if (WIFSIGNALED(status)) return "the child died of signal " + std::to_string(WTERMSIG(status));
    return "the child ended with status " + std::to_string(WEXITSTATUS(status));
}

void kill_child(pid_t pid) {
    // kill with 0 or -1 would signal a whole group of processes.
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

bool wait_until(const std::function<bool()> &ready, uint64_t deadline) {
    while (!ready()) {
        // Asks once more, since the condition may have come true during the last sleep.
        if (now_ns() >= deadline) return ready();
        sleep_us(1000);
    }
    return true;
}

}  // namespace conc
