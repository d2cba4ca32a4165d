// SPDX-License-Identifier: MIT
// The seam's one length per open file, and the read map that never serves a byte past it.
#include <unistd.h>

#include <functional>

#include "isam/io.h"
#include "isam_test_util.h"

namespace isamtest {
namespace {

namespace io = isam::io;

const uint64_t kPage = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));

Bytes pattern(size_t size, uint8_t seed) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
    return b;
}

bool write(io::File *f, uint64_t at, const Bytes &b) {
    io::Piece piece{b.data(), b.size()};
    return io::write_at(f, at, &piece, 1);
}

class SeamTest : public TempDirTest {
   protected:
    io::Folder here;
};

// What the seam keeps follows the file's own writes and cuts, and stays as it was where a
// write or a cut failed; a change by another program shows only once `length` or `map`
// learns the length again.
TEST_F(SeamTest, TheKeptLengthFollowsTheFilesOwnWritesAndCuts) {
    write_file("f", pattern(3000, 1));
    io::Owned f(io::open(here, "f", io::Mode::read_write));
    ASSERT_TRUE(f);
    uint64_t fresh = 0;
    struct Step {
        const char *what;
        std::function<void()> act;
        uint64_t kept;
    };
    const Step steps[] = {
        {"opened", [] {}, 3000},
        {"a write inside", [&] { ASSERT_TRUE(write(f.get(), 0, pattern(100, 2))); }, 3000},
        {"a write past the end", [&] { ASSERT_TRUE(write(f.get(), 5000, pattern(100, 3))); }, 5100},
        {"a cut", [&] { ASSERT_TRUE(io::truncate(f.get(), 1000)); }, 1000},
        {"a cut that grows", [&] { ASSERT_TRUE(io::truncate(f.get(), 9000)); }, 9000},
        {"a failed write past the end",
         [&] {
             io::fail_call(1);
             EXPECT_FALSE(write(f.get(), 20000, pattern(10, 4)));
         },
         9000},
        {"a failed cut",
         [&] {
             io::fail_call(1);
             EXPECT_FALSE(io::truncate(f.get(), 10));
         },
         9000},
        {"another program grows it", [] { fs::resize_file("f", 12000); }, 9000},
        {"learned again",
         [&] {
             ASSERT_TRUE(io::length(f.get(), &fresh));
             EXPECT_EQ(fresh, 12000u);
         },
         12000},
        {"another program cuts it", [] { fs::resize_file("f", 500); }, 12000},
        {"a map learns it", [&] { io::map(f.get(), 12000); }, 500},
    };
    for (const Step &s : steps) {
        s.act();
        io::fail_call(0);
        EXPECT_EQ(io::kept_length(f.get()), s.kept) << s.what;
    }
    EXPECT_EQ(fs::file_size("f"), 500u);
}

// A file that Mode::write cuts on opening, and a hidden one just made, are empty.
TEST_F(SeamTest, AFileMadeEmptyKeepsNoLength) {
    write_file("f", pattern(3000, 1));
    io::Owned cut(io::open(here, "f", io::Mode::write));
    ASSERT_TRUE(cut);
    EXPECT_EQ(io::kept_length(cut.get()), 0u);
    io::Owned hidden(io::create_hidden(here, "g"));
    ASSERT_TRUE(hidden);
    EXPECT_EQ(io::kept_length(hidden.get()), 0u);
}

// A read at an offset is no read of the map: it takes what another program appended past
// the length the seam keeps, as a reader takes a writer's log.
TEST_F(SeamTest, AReadTakesWhatAnotherProgramAppended) {
    write_file("f", pattern(1000, 1));
    io::Owned reader(io::open(here, "f", io::Mode::read));
    io::Owned writer(io::open(here, "f", io::Mode::read_write));
    ASSERT_TRUE(reader && writer);
    io::map(reader.get(), 1000);
    const Bytes appended = pattern(300, 9);
    ASSERT_TRUE(write(writer.get(), 1000, appended));
    Bytes got(400);
    EXPECT_EQ(io::read_at(reader.get(), 1000, got.data(), got.size()), appended.size());
    EXPECT_TRUE(std::equal(appended.begin(), appended.end(), got.begin()));
    EXPECT_EQ(io::kept_length(reader.get()), 1000u);
}

// A cut below the map, by the file itself or by another program that `length` then sees,
// shrinks what reads take from the map: a read past the cut comes back short (no signal,
// no stale or zero bytes), one before it is still served from the map, and bytes written
// past the cut again are read as written.
TEST_F(SeamTest, AReadPastACutOfTheMapComesBackShort) {
    struct Case {
        const char *how;
        uint64_t cut_to;
        bool by_another_program;
    };
    const Case cases[] = {
        {"its own cut inside a page", kPage + 100, false},
        {"its own cut on a page boundary", 2 * kPage, false},
        {"its own cut to nothing", 0, false},
        {"another program's cut, learned by length", kPage + 100, true},
    };
    const uint64_t size = 4 * kPage + 100;
    const Bytes bytes = pattern(size, 5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        write_file("f", bytes);
        io::Owned f(io::open(here, "f", io::Mode::read_write));
        ASSERT_TRUE(f);
        io::map(f.get(), size);
        ASSERT_TRUE(io::mapped(f.get(), 0, size));
        if (c.by_another_program) {
            fs::resize_file("f", c.cut_to);
            uint64_t now = 0;
            ASSERT_TRUE(io::length(f.get(), &now));
            EXPECT_EQ(now, c.cut_to);
        } else {
            ASSERT_TRUE(io::truncate(f.get(), c.cut_to));
        }
        EXPECT_EQ(io::kept_length(f.get()), c.cut_to);
        EXPECT_FALSE(io::mapped(f.get(), c.cut_to, 1));
        EXPECT_EQ(io::map_view(f.get(), c.cut_to, 1), nullptr);
        if (c.cut_to > 0) {
            EXPECT_TRUE(io::mapped(f.get(), 0, c.cut_to));
        }

        Bytes got(200, 0xEE);
        EXPECT_EQ(io::read_at(f.get(), 3 * kPage, got.data(), got.size()), 0u);
        EXPECT_EQ(io::read_at(f.get(), c.cut_to, got.data(), got.size()), 0u);
        if (c.cut_to >= 50) {
            EXPECT_EQ(io::read_at(f.get(), c.cut_to - 50, got.data(), got.size()), 50u);
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + 50, bytes.begin() + c.cut_to - 50));
        }
        EXPECT_FALSE(io::error(f.get()));
        EXPECT_FALSE(io::read_exact(f.get(), 3 * kPage, got.data(), got.size()));

        const Bytes again = pattern(200, 77);
        ASSERT_TRUE(write(f.get(), 3 * kPage, again));
        EXPECT_EQ(io::read_at(f.get(), 3 * kPage, got.data(), got.size()), again.size());
        EXPECT_EQ(got, again);
    }
}

}  // namespace
}  // namespace isamtest
