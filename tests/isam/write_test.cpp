// SPDX-License-Identifier: MIT
// The record writes: insert, delete, update and sync, the positions they leave, the free
// list, and the dirty mark on disk.
#include "isam_test_util.h"

namespace isamtest {
namespace {

class WriteTest : public RowFileTest {
   protected:
    // Ids 10, 20, 30, 40 with names d, c, b, a and n 4, 3, 2, 1, in frames 228, 268,
    // 208, 248: a clean file, freshly opened.
    void make_four(uint16_t reclen = kRowSize) {
        create_open(reclen);
        insert(row(30, "b", 2));
        insert(row(10, "d", 4));
        insert(row(40, "a", 1));
        insert(row(20, "c", 3));
        ASSERT_EQ(isam_close(&f), ISAM_OKAY);
        isam_open(&f, "rows");
        ASSERT_EQ(isam_status, ISAM_OKAY);
    }

    Bytes find(int16_t id) { return access(0, ISAM_FIND, row(id, "")); }

    // Finds the row with the id under key 0 and deletes it through key 0.
    void remove(int16_t id) {
        Bytes r = find(id);
        ASSERT_EQ(isam_status, ISAM_OKAY);
        isam_access(&f, r.data(), kRowSize, 0, ISAM_DELETE);
        ASSERT_EQ(isam_status, ISAM_OKAY);
    }

    int current_id(int16_t key) { return row_id(access(key, ISAM_CURRENT)); }

    static Bytes disk_header() {
        Bytes dat = read_file("rows.dat");
        return Bytes(dat.begin(), dat.begin() + 208);
    }
};

TEST_F(WriteTest, InsertPositionsEveryKeyOnTheNewRecord) {
    make_four(0);
    Bytes r = row(25, "bb", 7);
    r.resize(14, 'q');
    insert(r);
    for (int16_t key = 0; key < 3; ++key) {
        EXPECT_EQ(f.keys[key].curlen, 14);
        Bytes b = access(key, ISAM_CURRENT, Bytes(20, 0));
        EXPECT_EQ(Bytes(b.begin(), b.begin() + 14), r) << "key " << key;
    }
    EXPECT_EQ(row_id(access(0, ISAM_NEXT)), 30);
    EXPECT_EQ(row_id(access(1, ISAM_NEXT)), 20);  // bb, then c
}

TEST_F(WriteTest, InsertIntoAFullFileChangesNothing) {
    create_open(kRowSize, 2);
    insert(row(1, "a"));
    insert(row(2, "b"));
    Bytes dat = read_file("rows.dat");
    Bytes r = row(3, "c");
    isam_access(&f, r.data(), kRowSize, 0, ISAM_INSERT);
    EXPECT_EQ(isam_status, ISAM_FILE_FULL);
    EXPECT_EQ(f.nrec, 2);
    EXPECT_EQ(f.eod, 248u);
    EXPECT_EQ(read_file("rows.dat"), dat);
}

TEST_F(WriteTest, InsertRefusesSizesOutsideTheKeysAndTheFrameLimit) {
    create_open(0, 3);
    insert(row(1, "a"));
    Bytes dat = read_file("rows.dat");
    Bytes big(40000, 0);
    for (uint16_t size : {11, 32760, 40000}) {
        isam_access(&f, big.data(), size, 0, ISAM_INSERT);
        EXPECT_EQ(isam_status, ISAM_UNSPECIFIED) << size;
    }
    EXPECT_EQ(f.nrec, 1);
    EXPECT_EQ(read_file("rows.dat"), dat);
    for (uint16_t size : {12, 32759}) {
        isam_access(&f, big.data(), size, 0, ISAM_INSERT);
        EXPECT_EQ(isam_status, ISAM_OKAY) << size;
    }
}

// Fixed length: delete A then B; two inserts reuse B's frame, then A's.
TEST_F(WriteTest, FixedLengthReusesFreedFramesLastInFirstOut) {
    make_four();
    uint32_t eod = f.eod;
    remove(10);  // frame 228
    remove(40);  // frame 248
    EXPECT_EQ(f.freehead, 248u);
    insert(row(50, "e"));
    EXPECT_EQ(f.freehead, 228u);
    insert(row(60, "f"));
    EXPECT_EQ(f.freehead, 0u);
    EXPECT_EQ(f.eod, eod);
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    Bytes dat = read_file("rows.dat");
    EXPECT_EQ(dat.size(), eod);
    EXPECT_EQ(Bytes(dat.begin() + 248, dat.begin() + 268), frame_bytes(ISAM_LIVE, row(50, "e")));
    EXPECT_EQ(Bytes(dat.begin() + 228, dat.begin() + 248), frame_bytes(ISAM_LIVE, row(60, "f")));
}

TEST_F(WriteTest, VariableLengthAppendsAndKeepsTheFreeList) {
    make_four(0);
    remove(10);
    uint32_t eod = f.eod;
    Bytes r = row(50, "e");
    r.resize(20, 'e');
    insert(r);
    EXPECT_EQ(f.freehead, 228u);
    EXPECT_EQ(f.eod, eod + 28);
    ASSERT_EQ(isam_flush(&f), ISAM_OKAY);
    Bytes dat = read_file("rows.dat");
    ASSERT_EQ(dat.size(), f.eod);
    EXPECT_EQ(Bytes(dat.begin() + eod, dat.begin() + f.eod), frame_bytes(ISAM_LIVE, r));
    EXPECT_EQ(get32(dat, 228), 0u);  // the freed frame still ends the list
}

TEST_F(WriteTest, EqualKeysKeepTheOrderOfInsertion) {
    create_open();
    for (const char *name : {"x", "y", "z"})
        insert(row(5, name));
    insert(row(1, "w"));
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    isam_open(&f, "rows");
    std::string names;
    for (Bytes b = find(5); isam_ok(); b = access(0, ISAM_NEXT))
        names += char(b[2]);
    EXPECT_EQ(names, "xyz");
}

struct DeleteCase {
    int16_t id;
    int after0;  // current id under key 0 afterwards
    int after1;  // current id under key 1 afterwards
};

TEST_F(WriteTest, DeleteLeavesEveryKeyOnTheFollowingRecord) {
    // Key 0 orders 10 20 30 40; key 1 (names) orders 40 30 20 10.
    const DeleteCase cases[] = {
        {20, 30, 10},  // middle under both keys
        {40, 30, 30},  // last under key 0, first under key 1
        {10, 20, 20},  // first under key 0, last under key 1
    };
    for (const DeleteCase &c : cases) {
        SCOPED_TRACE(c.id);
        make_four();
        remove(c.id);
        EXPECT_EQ(f.nrec, 3);
        EXPECT_EQ(current_id(0), c.after0);
        EXPECT_EQ(current_id(1), c.after1);
        ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    }
}

TEST_F(WriteTest, DeletingTheOnlyRecordEmptiesTheFile) {
    create_open();
    insert(row(1, "a"));
    remove(1);
    EXPECT_EQ(f.nrec, 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(f.keys[k].pos, 0);
    access(0, ISAM_FIRST);
    EXPECT_EQ(isam_status, ISAM_FILE_EMPTY);
}

TEST_F(WriteTest, DeleteAndSyncRefuseWhatDoesNotMatch) {
    make_four();
    find(20);  // key 0 on id 20 (name c, n 3)
    access(2, ISAM_FIRST);
    uint16_t pos2 = f.keys[2].pos;
    Bytes dat = read_file("rows.dat");
    struct {
        Bytes buf;
        int16_t key;
        uint16_t status;
    } cases[] = {
        {row(30, "b", 2), 0, ISAM_KEYS_DIFFER},        // not the current record
        {row(20, "zz", 3), 0, ISAM_RECORD_NOT_FOUND},  // key 1 has no such entry
        {row(20, "c", 9), 0, ISAM_RECORD_NOT_FOUND},   // key 2 has none
    };
    for (auto &c : cases) {
        for (int16_t mode : {ISAM_DELETE, ISAM_SYNC}) {
            isam_access(&f, c.buf.data(), kRowSize, c.key, mode);
            EXPECT_EQ(isam_status, c.status) << "mode " << mode;
        }
    }
    EXPECT_EQ(f.nrec, 4);
    EXPECT_EQ(f.dirty, 0);
    EXPECT_EQ(read_file("rows.dat"), dat);
    // Key 1, searched before key 2 failed, has moved onto the record and taken its
    // length; key 2 has not moved.
    EXPECT_EQ(f.keys[1].curlen, kRowSize);
    EXPECT_EQ(current_id(1), 20);
    EXPECT_EQ(f.keys[2].pos, pos2);
    EXPECT_EQ(current_id(0), 20);
}

TEST_F(WriteTest, DeleteThroughAKeyWithoutOrderNeedsNoMatchingField) {
    IsamDef d = row_def("rows");
    d.keys[2] = {0, ISAM_KEY_NONE, 10, 2};
    isam_create(&d);
    isam_open(&f, "rows");
    insert(row(1, "a", 5));
    insert(row(2, "b", 6));
    access(2, ISAM_LAST);
    Bytes r = row(2, "b", 999);
    isam_access(&f, r.data(), kRowSize, 2, ISAM_DELETE);
    EXPECT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(scan(0), std::vector<int>{1});
}

TEST_F(WriteTest, WritesOnAnEmptyFileReportEmpty) {
    create_open(0);
    Bytes r = row(1, "a");
    for (int16_t mode : {ISAM_DELETE, ISAM_UPDATE, ISAM_SYNC}) {
        isam_access(&f, r.data(), 0, 0, mode);
        EXPECT_EQ(isam_status, ISAM_FILE_EMPTY) << mode;
    }
    EXPECT_EQ(fs::file_size("rows.dat"), 208u);
}

// Delete and sync read the key fields whatever size the caller passes (key 2 ends at 12).
TEST_F(WriteTest, DeleteAndSyncTakeAnySize) {
    make_four(0);
    for (auto [size, id] : {std::pair<uint16_t, int16_t>{0, 20}, {7, 30}}) {
        Bytes r = find(id);
        isam_access(&f, r.data(), size, 0, ISAM_SYNC);
        EXPECT_EQ(isam_status, ISAM_OKAY) << size;
        EXPECT_EQ(current_id(2), id) << size;
        isam_access(&f, r.data(), size, 0, ISAM_DELETE);
        EXPECT_EQ(isam_status, ISAM_OKAY) << size;
    }
    EXPECT_EQ(scan(0), (std::vector<int>{10, 40}));
}

TEST_F(WriteTest, SyncMovesEveryOtherKeyOntoTheRecord) {
    make_four();
    Bytes before = read_file("rows.dat");
    Bytes r = access(1, ISAM_FIND, row(0, "B"));  // id 30
    isam_access(&f, r.data(), kRowSize, 1, ISAM_SYNC);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(f.keys[0].curlen, kRowSize);
    EXPECT_EQ(current_id(0), 30);
    EXPECT_EQ(row_id(access(0, ISAM_NEXT)), 40);
    EXPECT_EQ(current_id(2), 30);
    EXPECT_EQ(row_id(access(2, ISAM_NEXT)), 20);  // n 2, then 3
    EXPECT_EQ(f.dirty, 0);
    EXPECT_EQ(read_file("rows.dat"), before);
}

TEST_F(WriteTest, UpdateRefusalsComeInOrder) {
    make_four(0);
    Bytes r = find(20);
    Bytes dat = read_file("rows.dat");
    isam_access(&f, r.data(), kRowSize + 1, 0, ISAM_UPDATE);
    EXPECT_EQ(isam_status, ISAM_SIZE_DIFFERS);
    isam_access(&f, r.data(), 0, 1, ISAM_UPDATE);  // key 1 has read nothing
    EXPECT_EQ(isam_status, ISAM_RECORD_NOT_FOUND);
    isam_access(&f, r.data(), kRowSize, 1, ISAM_UPDATE);
    EXPECT_EQ(isam_status, ISAM_SIZE_DIFFERS);
    EXPECT_EQ(read_file("rows.dat"), dat);
    EXPECT_EQ(f.dirty, 0);
}

TEST_F(WriteTest, FixedLengthUpdateNeedsARecordReadThroughTheKey) {
    make_four();
    Bytes r = find(20);
    isam_access(&f, r.data(), kRowSize, 1, ISAM_UPDATE);
    EXPECT_EQ(isam_status, ISAM_SIZE_DIFFERS);
    isam_access(&f, r.data(), kRowSize, 0, ISAM_UPDATE);
    EXPECT_EQ(isam_status, ISAM_OKAY);
}

// After a delete moved the position onto a longer record, writing curlen bytes would
// cross into the wrong frame: refused.
TEST_F(WriteTest, UpdateNeverWritesAcrossTheStoredFrame) {
    create_open(0);
    insert(row(10, "a"));
    Bytes longer = row(20, "b");
    longer.resize(20, 'L');
    insert(longer);
    remove(10);  // key 0 now on id 20; curlen still 12
    Bytes dat = read_file("rows.dat");
    Bytes r = row(20, "b");
    isam_access(&f, r.data(), kRowSize, 0, ISAM_UPDATE);
    EXPECT_EQ(isam_status, ISAM_SIZE_DIFFERS);
    EXPECT_EQ(read_file("rows.dat"), dat);
}

TEST_F(WriteTest, UpdateOfAStoredRecordShorterThanItsKeysIsRefused) {
    HeaderFields h;
    h.nrec = 1;
    h.eod = 208 + 8 + 5;
    h.keys = {{0, ISAM_KEY_BYTES, 0, 1}, {0, ISAM_KEY_BYTES, 4, 4}};
    Bytes dat = header_bytes(h);
    append(dat, frame_bytes(ISAM_LIVE, {'a', 1, 2, 3, 4}));
    write_file("short.dat", dat);
    Bytes idx = entry_bytes({'a'}, 208);
    append(idx, entry_bytes({4, 0, 0, 0}, 208));  // bytes past the record: never compared
    write_file("short.idx", idx);
    isam_open(&f, "short");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    Bytes buf(8, 0);
    isam_access(&f, buf.data(), 8, 0, ISAM_FIRST);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    isam_access(&f, buf.data(), 5, 0, ISAM_UPDATE);
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    EXPECT_EQ(read_file("short.dat"), dat);
}

TEST_F(WriteTest, UpdateThatMovesAKeyPositionsItOnTheNewEntry) {
    make_four();
    Bytes r = find(20);
    r = row(35, "c", 3);
    isam_access(&f, r.data(), kRowSize, 0, ISAM_UPDATE);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    // The header that the flush writes carries the new position.
    ASSERT_EQ(isam_flush(&f), ISAM_OKAY);
    Bytes h = disk_header();
    EXPECT_EQ(get16(h, kDirty), 0);
    EXPECT_EQ(get16(h, kKeys + kPos), 2);
    EXPECT_EQ(current_id(0), 35);
    EXPECT_EQ(row_id(access(0, ISAM_PREV)), 30);
    EXPECT_EQ(scan(0), (std::vector<int>{10, 30, 35, 40}));
    EXPECT_EQ(scan(1), (std::vector<int>{40, 30, 35, 10}));
}

// A change of letter case under a text key moves nothing: the entry keeps the old bytes
// and the entries stay as they were. The header names the log all the same (the change
// lives there until the checkpoint), and the close saves an index equal to the old one.
TEST_F(WriteTest, UpdateThatMovesNoKeyLeavesTheEntriesAlone) {
    make_four();
    Bytes idx = read_file("rows.idx");
    Bytes r = find(20);
    r = row(20, "C", 3);
    isam_access(&f, r.data(), kRowSize, 0, ISAM_UPDATE);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_NE(get32(disk_header(), kStream), 0u);
    EXPECT_EQ(find(20), r);
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    EXPECT_EQ(get16(disk_header(), kDirty), 0);
    EXPECT_EQ(read_file("rows.idx"), idx);
}

// The first change makes the header name the log on disk, unmarked: the counts on disk
// stay those of the last checkpoint until the next one, and another handle opens and reads
// that state meanwhile. A program that never closes leaves a file that opening refuses.
TEST_F(WriteTest, TheFirstChangeNamesTheLogAndReadersKeepTheLastCheckpoint) {
    make_four();
    EXPECT_EQ(get16(disk_header(), kDirty), 0);
    EXPECT_EQ(get32(disk_header(), kStream), 0u);
    insert(row(50, "e"));
    Bytes h = disk_header();
    EXPECT_EQ(get16(h, kDirty), 0);
    EXPECT_GE(get32(h, kStream), get32(h, kEod));
    EXPECT_EQ(get16(h, kNrec), 4);
    EXPECT_EQ(get32(h, kEod), 288u);
    insert(row(60, "f"));
    remove(30);
    EXPECT_EQ(disk_header(), h);
    ASSERT_EQ(isam_flush(&f), ISAM_OKAY);
    h = disk_header();
    EXPECT_EQ(get16(h, kDirty), 0);
    EXPECT_EQ(get32(h, kStream), 0u);
    EXPECT_EQ(get16(h, kNrec), 5);
    EXPECT_EQ(get32(h, kFreehead), 208u);
    insert(row(70, "g"));

    // The writer is alive: another handle reads the state of its flush.
    IsamFile other{};
    isam_open(&other, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(isam_record_count(&other), 5);
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    // Its next read call catches up with the close's checkpoint.
    Bytes r(kRowSize);
    isam_access(&other, r.data(), kRowSize, 0, ISAM_LAST);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(get16(r, 0), 70);
    EXPECT_EQ(isam_record_count(&other), 6);
    EXPECT_EQ(isam_close(&other), ISAM_OKAY);
}

// A free list head in a fixed-length file that does not name a free frame of the record
// length inside the data is refused rather than followed.
TEST_F(WriteTest, InsertRefusesAFreeListHeadThatIsNoFreeFrame) {
    struct {
        uint32_t freehead;
        uint16_t status;
    } cases[] = {
        {248, ISAM_OKAY},         // the free frame
        {100, ISAM_UNSPECIFIED},  // inside the header
        {208, ISAM_UNSPECIFIED},  // a live record
        {268, ISAM_UNSPECIFIED},  // at the end of the data
        {252, ISAM_UNSPECIFIED},  // inside a frame
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.freehead);
        HeaderFields h;
        h.reclen = kRowSize;
        h.nrec = 2;
        h.freehead = c.freehead;
        h.eod = 268;
        h.keys = {{0, ISAM_KEY_SIGNED, 0, 2}};
        Bytes dat = header_bytes(h);
        append(dat, frame_bytes(ISAM_LIVE, row(1, "a")));
        append(dat, frame_bytes(ISAM_LIVE, row(2, "b")));
        append(dat, frame_bytes(0, row(3, "c")));
        write_file("free.dat", dat);
        Bytes idx = entry_bytes({1, 0}, 208);
        append(idx, entry_bytes({2, 0}, 228));
        write_file("free.idx", idx);

        isam_open(&f, "free");
        ASSERT_EQ(isam_status, ISAM_OKAY);
        Bytes r = row(4, "d");
        isam_access(&f, r.data(), kRowSize, 0, ISAM_INSERT);
        EXPECT_EQ(isam_status, c.status);
        if (c.status == ISAM_OKAY) {
            EXPECT_EQ(f.freehead, 0u);
            ASSERT_EQ(isam_flush(&f), ISAM_OKAY);
            EXPECT_EQ(get32(read_file("free.dat"), 248), ISAM_LIVE);
        } else {
            EXPECT_EQ(f.nrec, 2);
            EXPECT_EQ(f.freehead, c.freehead);
            EXPECT_EQ(f.eod, 268u);
            Bytes after = read_file("free.dat");
            EXPECT_EQ(Bytes(after.begin() + 208, after.end()), Bytes(dat.begin() + 208, dat.end()));
        }
        isam_close(&f);
    }
}

}  // namespace
}  // namespace isamtest
