// SPDX-License-Identifier: MIT
// The record file checker in process, over every truncation and many garbled bytes of a
// real file: it must never read outside what it owns (the sanitizer build watches), must
// name every truncation, and must find nothing in the whole file.
#include "isam/check/check.h"
#include "tests/isam/isam_test_util.h"

namespace isamtest {
namespace {

class CheckModuleTest : public RowFileTest {
   protected:
    // Variable-length rows with a free frame, so that every kind of field is in the file.
    void SetUp() override {
        RowFileTest::SetUp();
        create_open(0);
        for (int16_t id = 1; id <= 6; ++id) {
            Bytes r = row(id, "name", static_cast<uint16_t>(id * 7));
            r.resize(kRowSize + id);
            insert(r);
        }
        Bytes r(64, 0);
        put16(r, 0, 3);
        isam_access(&f, r.data(), 64, 0, ISAM_FIND);
        isam_access(&f, r.data(), 64, 0, ISAM_DELETE);
        ASSERT_EQ(isam_status, ISAM_OKAY);
        ASSERT_EQ(isam_close(&f), ISAM_OKAY);
        dat_ = read_file("rows.dat");
        idx_ = read_file("rows.idx");
    }

    // Checks the files as they are now; false when they did not open.
    static bool check(isam::check::Report &report) {
        isam::check::Files files;
        std::string why;
        if (!isam::check::open_files("rows", files, why)) return false;
        report = isam::check::check(files);
        isam::check::walk_frames(files, UINT32_MAX, true);
        for (int k = -1; k <= ISAM_MAX_KEYS; ++k)
            isam::check::key_order(files, k);
        return true;
    }

    static void poke(const char *file, size_t at, uint8_t value) {
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(static_cast<std::streamoff>(at));
        out.put(static_cast<char>(value));
    }

    Bytes dat_, idx_;
};

TEST_F(CheckModuleTest, WholeFileHasNoProblem) {
    isam::check::Report report;
    ASSERT_TRUE(check(report));
    EXPECT_EQ(report.problems, std::vector<std::string>{});
    EXPECT_EQ(report.live_frames, 5u);
    EXPECT_EQ(report.free_frames, 1u);
    EXPECT_TRUE(report.checked_index);
}

TEST_F(CheckModuleTest, AnUpdateJournalIsNamed) {
    write_file("rows.jnl", {'i', 'j', 'n', 'l'});
    isam::check::Report report;
    ASSERT_TRUE(check(report));
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_NE(report.problems[0].find("rows.jnl"), std::string::npos) << report.problems[0];
}

// Files are changed in place, shortened or overwritten, never rewritten from empty: that
// keeps the file system from flushing each time.
TEST_F(CheckModuleTest, EveryTruncationIsNamed) {
    for (size_t n = dat_.size(); n-- > 0;) {
        fs::resize_file("rows.dat", n);
        isam::check::Report report;
        EXPECT_TRUE(!check(report) || report.problem_count > 0) << "data file cut at " << n;
    }
    write_file("rows.dat", dat_);
    for (size_t n = idx_.size(); n-- > 0;) {
        fs::resize_file("rows.idx", n);
        isam::check::Report report;
        ASSERT_TRUE(check(report));
        EXPECT_GT(report.problem_count, 0u) << "index file cut at " << n;
    }
}

// True unless index byte `at` lies in a name of key 1 behind the name's terminating NUL:
// such bytes carry no meaning (an update keeps an entry whose key compares equal, with
// whatever bytes it had), so changing them is no damage.
bool meaningful_index_byte(const Bytes &idx, size_t at) {
    constexpr size_t kKey1 = 5 * (2 + 4), kEntry = 8 + 4;  // key 0 holds 5 entries first
    if (at < kKey1 || at >= kKey1 + 5 * kEntry || (at - kKey1) % kEntry >= 8) return true;
    size_t name = at - (at - kKey1) % kEntry;
    for (size_t i = name; i < at; ++i) {
        if (idx[i] == 0) return false;
    }
    return true;
}

// Each byte of either file set to values that break lengths, offsets and counts.
// Every meaningful byte of the index file is a key byte or an offset byte, so every change
// there is found.
TEST_F(CheckModuleTest, GarbledBytesAreReadSafely) {
    for (auto [name, whole] : {std::pair{"rows.dat", dat_}, std::pair{"rows.idx", idx_}}) {
        for (size_t at = 0; at < whole.size(); ++at) {
            for (uint8_t value : {0x00, 0x80, 0xFF}) {
                poke(name, at, value);
                isam::check::Report report;
                check(report);
                EXPECT_LE(report.problems.size(), isam::check::kProblemCap);
                if (name == std::string("rows.idx") && value != whole[at] &&
                    meaningful_index_byte(whole, at)) {
                    EXPECT_GT(report.problem_count, 0u) << "index byte " << at << " = " << +value;
                }
            }
            poke(name, at, whole[at]);
        }
    }
}

}  // namespace
}  // namespace isamtest
