// SPDX-License-Identifier: MIT
// Two would-be writers of one file. The first change takes the writer role while the
// other handle is open; the second writer's change either waits for the first's flush or
// close, and then goes on at once, or is refused at once as busy: never a stall to the
// end of its wait, and never two writers at a time.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/isam/concurrency/concurrency_util.h"
#include "tests/support/temp_dir_test.h"

namespace conc {
namespace {

constexpr const char *kFile = "duel";
constexpr unsigned kWait = ISAM_WAIT_MS(3000);
constexpr uint64_t kHoldMs = 300;
// "At once" and "right after" are 50 ms in the library's terms; the tests allow 100, for
// a process that a loaded 2-core machine leaves without the CPU for a while.
constexpr uint64_t kPromptNs = ms_ns(100);

using TwoWriters = quelma_test::TempDirTest;

enum class Release { close, flush };

// What the two processes did, with their CLOCK_MONOTONIC times.
struct Duel {
    std::atomic<int> opened;
    std::atomic<bool> first_changed, first_done;
    std::atomic<int> first_status, first_release_status, second_status;
    std::atomic<bool> second_busy;
    std::atomic<uint64_t> first_begin, first_end, release_begin, release_end;
    std::atomic<uint64_t> second_begin, second_end;
};

uint16_t insert(IsamFile *f, uint32_t id) {
    Bytes r = make_record(id, 1);
    isam_access(f, r.data(), kReclen, 0, ISAM_INSERT);
    return isam_status;
}

// Both open the file; neither changes anything before the other has it open.
bool open_both(IsamFile *f, Duel *d, unsigned flags) {
    isam_open_at(f, AT_FDCWD, kFile, flags);
    if (isam_status != ISAM_OKAY) return false;
    ++d->opened;
    return wait_until([d] { return d->opened.load() == 2; }, now_ns() + ms_ns(5000));
}

void first_writer(Duel *d, Release release) {
    IsamFile f{};
    if (!open_both(&f, d, kWait)) return;
    d->first_begin = now_ns();
    d->first_status = insert(&f, 1);
    d->first_end = now_ns();
    d->first_changed = true;
    sleep_us(kHoldMs * 1000);
    d->release_begin = now_ns();
    d->first_release_status = release == Release::close ? isam_close(&f) : isam_flush(&f);
    d->release_end = now_ns();
    d->first_done = true;
    // After a flush the handle stays open, reading, until the second writer is done.
    if (f.stream) {
        wait_until([d] { return d->second_end.load() != 0; }, now_ns() + ms_ns(10000));
        isam_close(&f);
    }
}

void second_writer(Duel *d, unsigned flags) {
    IsamFile f{};
    if (!open_both(&f, d, flags)) return;
    wait_until([d] { return d->first_changed.load(); }, now_ns() + ms_ns(10000));
    sleep_us(50000);  // well inside the first's hold
    d->second_begin = now_ns();
    d->second_status = insert(&f, 2);
    d->second_busy = isam_busy();
    d->second_end = now_ns();
    isam_close(&f);
}

struct DuelCase {
    const char *what;
    Release release;
    unsigned second_flags;
};

TEST_F(TwoWriters, TwoWritersNeverStall) {
    const DuelCase cases[] = {
        {"the first closes, the second waits", Release::close, kWait},
        {"the first flushes, the second waits", Release::flush, kWait},
        {"the first closes, the second does not wait", Release::close, 0},
    };
    for (const DuelCase &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(create_file(kFile, 0), ISAM_OKAY);
        Shared<Duel> d;
        pid_t first = start_child([&] { first_writer(&*d, c.release); });
        pid_t second = start_child([&] { second_writer(&*d, c.second_flags); });
        uint64_t deadline = now_ns() + ms_ns(20000);
        EXPECT_EQ(wait_child(first, deadline), "");
        EXPECT_EQ(wait_child(second, deadline), "");
        ASSERT_EQ(d->opened.load(), 2);
        ASSERT_TRUE(d->first_done.load() && d->second_end.load());

        uint64_t first_took = d->first_end - d->first_begin;
        uint64_t second_took = d->second_end - d->second_begin;
        auto after_release = static_cast<int64_t>(d->second_end - d->release_end);
        std::printf(
            "%s: first insert %.1f ms (status %d); second insert %.1f ms (status %d%s), "
            "%+.1f ms after the first's release\n",
            c.what, in_ms(first_took), d->first_status.load(), in_ms(second_took),
            d->second_status.load(), d->second_busy ? ", busy" : "",
            static_cast<double>(after_release) / 1e6);

        // The first change waits for nobody: the other handle only reads.
        EXPECT_EQ(d->first_status.load(), ISAM_OKAY);
        EXPECT_LT(first_took, kPromptNs);
        EXPECT_EQ(d->first_release_status.load(), ISAM_OKAY);
        if (d->second_status == ISAM_OKAY) {
            EXPECT_NE(c.second_flags, 0u) << "a change without a wait waited";
            EXPECT_GE(d->second_end.load(), d->release_begin.load())
                << "two writers at once: the second changed while the first held the role";
            EXPECT_LT(after_release, static_cast<int64_t>(kPromptNs))
                << "the second writer went on late after the first's release";
        } else {
            EXPECT_EQ(d->second_status.load(), ISAM_UNSPECIFIED);
            EXPECT_TRUE(d->second_busy.load());
            EXPECT_LT(second_took, kPromptNs) << "refused, but only after a wait";
        }

        // Both changes that were acknowledged are in the file.
        IsamFile f{};
        isam_open_at(&f, AT_FDCWD, kFile, ISAM_READ_ONLY);
        ASSERT_EQ(isam_status, ISAM_OKAY);
        int expected = (d->first_status == ISAM_OKAY) + (d->second_status == ISAM_OKAY);
        EXPECT_EQ(isam_record_count(&f), expected);
        isam_close(&f);
    }
}

// Two handles of one program: a wait that only this program could end is refused at once,
// and the role passes to the other handle once the first is clean.
TEST_F(TwoWriters, TwoWritersInOneProcess) {
    ASSERT_EQ(create_file(kFile, 0), ISAM_OKAY);
    IsamFile one{}, two{};
    isam_open_at(&one, AT_FDCWD, kFile, kWait);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    isam_open_at(&two, AT_FDCWD, kFile, kWait);
    ASSERT_EQ(isam_status, ISAM_OKAY);

    struct Step {
        const char *what;
        IsamFile *handle;
        uint32_t id;
        uint16_t status;
    };
    const Step steps[] = {
        {"the first handle's change takes the role", &one, 1, ISAM_OKAY},
        {"the second is refused while the first is dirty", &two, 2, ISAM_UNSPECIFIED},
        {"the first goes on", &one, 3, ISAM_OKAY},
        {"a flush of the first lets the second take it", nullptr, 0, ISAM_OKAY},
        {"the second writes", &two, 4, ISAM_OKAY},
        {"now the first is refused", &one, 5, ISAM_UNSPECIFIED},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        uint64_t t0 = now_ns();
        uint16_t status = s.handle ? insert(s.handle, s.id) : isam_flush(&one);
        bool busy = isam_busy();
        uint64_t took = now_ns() - t0;
        EXPECT_EQ(status, s.status);
        EXPECT_EQ(busy, s.status == ISAM_UNSPECIFIED);
        EXPECT_LT(took, kPromptNs) << in_ms(took) << " ms";
    }
    EXPECT_EQ(isam_close(&one), ISAM_OKAY);
    EXPECT_EQ(isam_close(&two), ISAM_OKAY);
    IsamFile f{};
    isam_open_at(&f, AT_FDCWD, kFile, ISAM_READ_ONLY);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(isam_record_count(&f), 3);  // 1, 3 and 4
    isam_close(&f);
}

}  // namespace
}  // namespace conc
