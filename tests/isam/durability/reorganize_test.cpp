// SPDX-License-Identifier: MIT
// Reorganization: compaction of the frames, the rebuilt index, and its refusals.

#include <set>

#include "durability_util.h"

namespace durable {
namespace {

std::set<std::string> listing(const fs::path &dir) {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

std::vector<Bytes> records(uint32_t first, int count, uint16_t length) {
    std::vector<Bytes> out;
    for (int i = 0; i < count; ++i)
        out.push_back(make_record(first + static_cast<uint32_t>(i), 0, length));
    return out;
}

using ReorganizeTest = RecordFileTest;

// A file without free frames comes back byte for byte; its index is rebuilt from the
// frames alone, so a destroyed index file is restored as the writes had left it.
TEST_F(ReorganizeTest, FileWithoutFreeFramesKeepsItsFramesAndGetsItsIndexBack) {
    create_open("rows", 0);
    std::vector<Bytes> rows = {make_record(5, 0, 40), make_record(3, 0, 17), make_record(9, 1, 90),
                               make_record(1, 2, 33)};
    for (const Bytes &r : rows)
        insert(r);
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    Bytes dat = read_file("rows.dat"), idx = read_file("rows.idx");
    write_file("rows.idx", Bytes{'j', 'u', 'n', 'k'});

    isam_reorganize("rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(read_file("rows.dat"), dat);
    EXPECT_EQ(read_file("rows.idx"), idx);
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_TRUE(holds_exactly(&f, rows));
}

TEST_F(ReorganizeTest, FileWhoseRecordsWereAllDeletedShrinksToItsHeader) {
    create_open("rows", 24);
    std::vector<Bytes> rows = records(1, 3, 24);
    for (const Bytes &r : rows)
        insert(r);
    for (const Bytes &r : rows)
        remove(r);
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);

    isam_reorganize("rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    Bytes dat = read_file("rows.dat");
    ASSERT_EQ(dat.size(), 208u);
    EXPECT_EQ(get16(dat, kNrec), 0);
    EXPECT_EQ(get16(dat, kDirty), 0);
    EXPECT_EQ(get32(dat, kFreehead), 0u);
    EXPECT_EQ(get32(dat, kEod), 208u);
    EXPECT_EQ(fs::file_size("rows.idx"), 0u);
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    Bytes buf(24);
    isam_access(&f, buf.data(), 24, 0, ISAM_FIRST);
    EXPECT_EQ(isam_status, ISAM_FILE_EMPTY);
}

TEST_F(ReorganizeTest, FreeFramesOfFixedLengthBelowEodAreGivenBack) {
    create_open("rows", 24);
    std::vector<Bytes> rows = records(1, 6, 24);
    for (const Bytes &r : rows)
        insert(r);
    remove(rows[1]);
    remove(rows[4]);
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    uint32_t eod = get32(read_file("rows.dat"), kEod);
    rows.erase(rows.begin() + 4);
    rows.erase(rows.begin() + 1);

    isam_reorganize("rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    Bytes dat = read_file("rows.dat");
    EXPECT_EQ(get32(dat, kEod), eod - 2 * (24 + 8));
    EXPECT_EQ(dat.size(), get32(dat, kEod));
    EXPECT_EQ(get32(dat, kFreehead), 0u);
    EXPECT_EQ(get16(dat, kNrec), 4);
    EXPECT_EQ(live_frames(dat), rows);  // packed, in their old order
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_TRUE(holds_exactly(&f, rows));
}

// A dirty header with stale counts over a free frame, and a live frame behind eod (a
// record appended after the header was last written): the frames up to eod decide.
TEST_F(ReorganizeTest, DirtyFileIsRebuiltFromItsFramesUpToEod) {
    Bytes a = make_record(1, 0, 20), b = make_record(2, 0, 30), c = make_record(3, 0, 16);
    Bytes beyond = make_record(4, 0, 20);
    IsamDef def = record_def("x", 0, 10);
    HeaderFields h;
    h.nrec = 1;
    h.dirty = 0xFFFF;
    h.freehead = 236;
    for (int k = 0; k < 4; ++k)
        h.keys.push_back({0, def.keys[k].ktype, def.keys[k].koffset, def.keys[k].klen});
    h.eod = 208 + 28 + 38 + 24;
    Bytes dat = header_bytes(h);
    append(dat, frame_bytes(ISAM_LIVE, a));
    append(dat, frame_bytes(0, b));
    append(dat, frame_bytes(ISAM_LIVE, c));
    append(dat, frame_bytes(ISAM_LIVE, beyond));
    write_file("rows.dat", dat);
    write_file("rows.idx", Bytes{'s', 't', 'a', 'l', 'e'});
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_FILE_DIRTY);

    isam_reorganize("rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    dat = read_file("rows.dat");
    EXPECT_EQ(dat.size(), 208u + 28 + 24);
    EXPECT_EQ(get32(dat, kEod), 208u + 28 + 24);
    EXPECT_EQ(get16(dat, kNrec), 2);
    EXPECT_EQ(get16(dat, kDirty), 0);
    EXPECT_EQ(get32(dat, kFreehead), 0u);
    EXPECT_EQ(live_frames(dat), (std::vector<Bytes>{a, c}));
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_TRUE(holds_exactly(&f, {a, c}));
}

// The files of a program that died with the file open: the header is marked and covers
// every completed write; the index file is that of the last save.
TEST_F(ReorganizeTest, FileOfAProgramThatDiedOpensAfterReorganization) {
    create_open("rows", 0);
    std::vector<Bytes> rows = {make_record(1, 0, 50), make_record(2, 0, 20), make_record(3, 0, 70)};
    for (const Bytes &r : rows)
        insert(r);
    ASSERT_EQ(isam_flush(&f), ISAM_OKAY);
    remove(rows[0]);
    rows.erase(rows.begin());
    rows.push_back(make_record(4, 0, 44));
    insert(rows.back());
    fs::copy_file("rows.dat", "dead.dat");
    fs::copy_file("rows.idx", "dead.idx");
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);

    isam_open(&f, "dead");
    ASSERT_EQ(isam_status, ISAM_FILE_DIRTY);
    isam_reorganize("dead");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_STREQ(reinterpret_cast<const char *>(read_file("dead.dat").data() + kName), "dead.dat");
    isam_open(&f, "dead");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_TRUE(holds_exactly(&f, rows));
}

TEST_F(ReorganizeTest, LongRecordsGrowTheCopyBuffer) {
    create_open("rows", 0);
    std::vector<Bytes> rows = {make_record(1, 0, 3000), make_record(2, 0, 1500),
                               make_record(3, 0, 40), make_record(4, 0, 9000)};
    for (const Bytes &r : rows)
        insert(r);
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);

    isam_reorganize("rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(live_frames(read_file("rows.dat")), rows);
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_TRUE(holds_exactly(&f, rows));
}

// Ids of every record in the order of a key.
std::vector<uint32_t> ids_in_order(IsamFile *f, int16_t key) {
    std::vector<Bytes> got;
    EXPECT_TRUE(scan_key(f, key, &got));
    std::vector<uint32_t> ids;
    for (const Bytes &r : got)
        ids.push_back(get32(r, 0));
    return ids;
}

// Equal keys stand in insertion order before and in frame order afterwards.
TEST_F(ReorganizeTest, EqualKeysFollowTheFramesAfterwards) {
    create_open("rows", 24);
    std::vector<Bytes> rows = records(1, 4, 24);
    for (Bytes &r : rows) {
        std::fill(r.begin() + 4, r.begin() + 14, 0);
        std::memcpy(r.data() + 4, "same", 4);
    }
    for (int i = 0; i < 3; ++i)
        insert(rows[i]);
    remove(rows[0]);
    insert(rows[3]);  // takes the frame of record 1
    for (int16_t key = 1; key < 4; ++key)
        ASSERT_EQ(ids_in_order(&f, key), (std::vector<uint32_t>{2, 3, 4})) << "key " << key;
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);

    isam_reorganize("rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    for (int16_t key = 1; key < 4; ++key)
        EXPECT_EQ(ids_in_order(&f, key), (std::vector<uint32_t>{4, 2, 3})) << "key " << key;
}

// A page file copied from a DOS disk in upper case keeps its names.
TEST_F(ReorganizeTest, DataFileInASubFolderKeepsItsUpperCaseNames) {
    fs::create_directory("KOMDAT");
    create_open("KOMDAT\\ocspages", 0);
    std::vector<Bytes> rows = {make_record(1, 0, 30), make_record(2, 0, 40), make_record(3, 0, 50)};
    for (const Bytes &r : rows)
        insert(r);
    remove(rows[1]);
    rows.erase(rows.begin() + 1);
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    fs::rename("KOMDAT/ocspages.dat", "KOMDAT/OCSPAGES.DAT");
    fs::rename("KOMDAT/ocspages.idx", "KOMDAT/OCSPAGES.IDX");

    isam_reorganize("KOMDAT\\ocspages");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(listing("KOMDAT"), (std::set<std::string>{"OCSPAGES.DAT", "OCSPAGES.IDX"}));
    EXPECT_EQ(listing("."), std::set<std::string>{"KOMDAT"});
    EXPECT_EQ(fs::file_size("KOMDAT/OCSPAGES.DAT"), 208u + 38 + 58);
    isam_open(&f, "KOMDAT\\ocspages");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_TRUE(holds_exactly(&f, rows));
}

TEST_F(ReorganizeTest, MissingDataFileOrTooLongNameTouchesNothing) {
    isam_reorganize("rows");
    EXPECT_EQ(isam_status, ISAM_FILE_NOT_FOUND);
    EXPECT_TRUE(listing(".").empty());

    // A longer name is its own file, never the one of its first 17 characters.
    create_open("abcdefghijklmnopq", 24);
    insert(make_record(1, 0, 24));
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    Bytes dat = read_file("abcdefghijklmnopq.dat"), idx = read_file("abcdefghijklmnopq.idx");
    isam_reorganize("abcdefghijklmnopqr");
    EXPECT_EQ(isam_status, ISAM_FILE_NOT_FOUND);
    EXPECT_EQ(listing("."),
              (std::set<std::string>{"abcdefghijklmnopq.dat", "abcdefghijklmnopq.idx"}));
    EXPECT_EQ(read_file("abcdefghijklmnopq.dat"), dat);
    EXPECT_EQ(read_file("abcdefghijklmnopq.idx"), idx);
}

// The data file lies on another file system than the current directory, where
// "isam.tmp" is written, so that it cannot simply be renamed into place.
class ReorganizeAcrossFileSystemsTest : public RecordFileTest {
   protected:
    void SetUp() override {
        RecordFileTest::SetUp();
        other_ = link_other_file_system();
        if (other_.empty()) GTEST_SKIP() << "no second file system at /dev/shm";
    }
    void TearDown() override {
        RecordFileTest::TearDown();
        if (!other_.empty()) fs::remove_all(other_);
    }

    fs::path other_;
};

TEST_F(ReorganizeAcrossFileSystemsTest, CopyTakesTheDataFilesPlace) {
    create_open("shm\\rows", 0);
    std::vector<Bytes> rows = records(1, 5, 60);
    for (const Bytes &r : rows)
        insert(r);
    remove(rows[2]);
    rows.erase(rows.begin() + 2);
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);

    isam_reorganize("shm\\rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(listing(other_), (std::set<std::string>{"rows.dat", "rows.idx"}));
    EXPECT_EQ(listing("."), std::set<std::string>{"shm"});
    EXPECT_EQ(live_frames(read_file("shm/rows.dat")), rows);
    isam_open(&f, "shm\\rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_TRUE(holds_exactly(&f, rows));
}

}  // namespace
}  // namespace durable
