// SPDX-License-Identifier: MIT
// A reorganization under a steady stream of readers, each of which opens, reads a few
// records and closes, again and again. The reorganization needs the file alone; readers
// that arrive after it asked wait behind it, so it gets the file within its wait. No call
// waits longer than its wait and 50 ms.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "tests/isam/concurrency/concurrency_util.h"
#include "tests/support/temp_dir_test.h"

namespace conc {
namespace {

constexpr const char *kFile = "busy";
constexpr uint32_t kRecords = 50;  // small, so that each reorganization is quick
constexpr int kReaders = 4;
constexpr int kReorganizations = 100;
constexpr uint64_t kWaitMs = 1500;
constexpr uint64_t kLimitNs = ms_ns(kWaitMs + 50);

using Reorganization = quelma_test::TempDirTest;

struct Stream {
    std::atomic<bool> stop;
    std::atomic<uint64_t> opens, longest_open_ns, torn, read_failed;
    std::atomic<uint64_t> refused_after_wait, refused_early;  // busy, after the whole wait or not
    std::atomic<uint64_t> refused_other;                      // not busy
    std::atomic<int> last_refusal;
    char last_reason[200];  // isam_reason of a refusal that is not busy
};

// Opens, reads the first few records by key 0, closes, and again at once: with four of
// them the file is nearly never without an open handle, so that a reorganization that only
// waited for a moment when nobody has it open would wait in vain.
void reader(Stream *s) {
    uint8_t r[kReclen];
    while (!s->stop.load()) {
        IsamFile f{};
        uint64_t t0 = now_ns();
        isam_open_at(&f, AT_FDCWD, kFile, ISAM_READ_ONLY | ISAM_WAIT_MS(kWaitMs));
        uint16_t status = isam_status;
        bool busy = isam_busy();
        uint64_t took = now_ns() - t0;
        raise_max(s->longest_open_ns, took);
        if (status != ISAM_OKAY) {
            s->last_refusal = status;
            if (!busy)
                isam_reason(nullptr, AT_FDCWD, kFile, status, s->last_reason,
                            sizeof s->last_reason);
            ++(!busy                    ? s->refused_other
               : took >= ms_ns(kWaitMs) ? s->refused_after_wait
                                        : s->refused_early);
            continue;
        }
        ++s->opens;
        for (int16_t mode = ISAM_FIRST, i = 0; i < 5; mode = ISAM_NEXT, ++i) {
            isam_access(&f, r, kReclen, 0, mode);
            if (isam_status != ISAM_OKAY) {
                ++s->read_failed;
                break;
            }
            if (!record_intact(r)) ++s->torn;
        }
        isam_close(&f);
    }
}

TEST_F(Reorganization, ReorganizationUnderReaders) {
    ASSERT_EQ(create_file(kFile, kRecords), ISAM_OKAY);
    Shared<Stream> s;
    std::vector<pid_t> readers;
    for (int i = 0; i < kReaders; ++i)
        readers.push_back(start_child([&] { reader(&*s); }));
    ASSERT_TRUE(wait_until([&] { return s->opens.load() >= 100; }, now_ns() + ms_ns(5000)))
        << "the readers do not read";

    // Without ISAM_NO_SYNC each reorganization would add the disk's sync time, which is no
    // wait of the library's, to the time measured.
    int done = 0, tried = 0, busy = 0;
    uint64_t longest = 0, opens_before = s->opens.load();
    std::vector<uint16_t> other;
    for (; tried < kReorganizations && tried - done < 2; ++tried) {
        uint64_t t0 = now_ns();
        isam_reorganize_at(AT_FDCWD, kFile, ISAM_NO_SYNC | ISAM_WAIT_MS(kWaitMs));
        uint16_t status = isam_status;
        bool was_busy = isam_busy();
        longest = std::max(longest, now_ns() - t0);
        if (status == ISAM_OKAY)
            ++done;
        else if (was_busy)
            ++busy;
        else
            other.push_back(status);
        sleep_us(5000);  // the readers get the file between two reorganizations
    }
    uint64_t opens_during = s->opens.load() - opens_before;
    s->stop = true;
    uint64_t deadline = now_ns() + ms_ns(10000);
    for (pid_t pid : readers)
        EXPECT_EQ(wait_child(pid, deadline), "");

    std::printf(
        "reorganizations: %d of %d tried succeeded (%d refused as busy%s), longest %.1f ms\n"
        "readers: %llu opens, %llu meanwhile; longest open %.1f ms; refused: %llu after the "
        "whole wait, %llu before it, %llu not busy (last status %d); reads failed %llu, "
        "torn %llu\n",
        done, tried, busy, tried < kReorganizations ? ", stopped after the second refusal" : "",
        in_ms(longest), static_cast<unsigned long long>(s->opens.load()),
        static_cast<unsigned long long>(opens_during), in_ms(s->longest_open_ns),
        static_cast<unsigned long long>(s->refused_after_wait.load()),
        static_cast<unsigned long long>(s->refused_early.load()),
        static_cast<unsigned long long>(s->refused_other.load()), s->last_refusal.load(),
        static_cast<unsigned long long>(s->read_failed.load()),
        static_cast<unsigned long long>(s->torn.load()));

    EXPECT_GE(done, kReorganizations - 1) << "a stream of readers kept the reorganization out";
    EXPECT_TRUE(other.empty()) << "a reorganization failed with status " << other.front();
    EXPECT_LE(longest, kLimitNs) << "a reorganization waited past its wait";
    EXPECT_LE(s->longest_open_ns.load(), kLimitNs) << "an open waited past its wait";
    EXPECT_GT(opens_during, 0u) << "the readers stopped reading";
    EXPECT_EQ(s->refused_early.load(), 0u) << "opens refused before their wait was over";
    EXPECT_EQ(s->refused_other.load(), 0u) << s->last_reason;
    EXPECT_EQ(s->read_failed.load(), 0u);
    EXPECT_EQ(s->torn.load(), 0u);

    IsamFile f{};
    isam_open_at(&f, AT_FDCWD, kFile, ISAM_READ_ONLY);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(isam_record_count(&f), kRecords);
    isam_close(&f);
}

}  // namespace
}  // namespace conc
