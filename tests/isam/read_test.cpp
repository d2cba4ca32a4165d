// SPDX-License-Identifier: MIT
// The positioning reads of isam_access: scans, find, refusals and short reads.
#include "isam_test_util.h"

namespace isamtest {
namespace {

class ReadTest : public RowFileTest {
   protected:
    // Rows with ids 10, 20, 30, 40 under key 0; names d, c, b, a under key 1.
    void make_four() {
        // Inserted out of key order: a scan that followed the frames would return 30, 10, 40, 20
        // and fail. Key 1 runs opposite to key 0, so the two orders can't be mixed up unnoticed.
        create_open();
        insert(row(30, "b"));
        insert(row(10, "d"));
        insert(row(40, "a"));
        insert(row(20, "c"));
    }

    // The buffer serves both ways: the probe's key field says what to look for, and the record
    // found comes back in its place.
    Bytes find(int16_t key, const Bytes &probe) { return access(key, ISAM_FIND, probe); }
};

TEST_F(ReadTest, ForwardAndBackwardScansVisitEveryRecordOnce) {
    make_four();
    EXPECT_EQ(scan(0), (std::vector<int>{10, 20, 30, 40}));
    EXPECT_EQ(scan(1), (std::vector<int>{40, 30, 20, 10}));
    std::vector<int> back;
    // isam_ok looks at the status of the latest access, so the loop ends at the read that would go
    // before the first record, without storing that buffer.
    for (Bytes b = access(0, ISAM_LAST); isam_ok(); b = access(0, ISAM_PREV)) {
        back.push_back(row_id(b));
    }
    EXPECT_EQ(isam_status, ISAM_END_OF_FILE);
    EXPECT_EQ(back, (std::vector<int>{40, 30, 20, 10}));
}

TEST_F(ReadTest, EndOfFileLeavesPositionAndBufferAlone) {
    make_four();
    access(0, ISAM_LAST);
    // A record delivered by mistake would overwrite the 0xAB bytes. Positions count from 0, so the
    // last of four records is 3.
    Bytes marker(kRowSize, 0xAB);
    EXPECT_EQ(access(0, ISAM_NEXT, marker), marker);
    EXPECT_EQ(isam_status, ISAM_END_OF_FILE);
    EXPECT_EQ(f.keys[0].pos, 3);
    EXPECT_EQ(row_id(access(0, ISAM_CURRENT)), 40);

    access(0, ISAM_FIRST);
    EXPECT_EQ(access(0, ISAM_PREV, marker), marker);
    EXPECT_EQ(isam_status, ISAM_END_OF_FILE);
    EXPECT_EQ(f.keys[0].pos, 0);
}

TEST_F(ReadTest, OneRecordIsBothEnds) {
    create_open();
    insert(row(5, "e"));
    for (int16_t mode : {ISAM_NEXT, ISAM_PREV}) {
        access(0, ISAM_FIRST);
        access(0, mode);
        EXPECT_EQ(isam_status, ISAM_END_OF_FILE);
    }
    EXPECT_EQ(row_id(access(0, ISAM_CURRENT)), 5);
}

TEST_F(ReadTest, KeysKeepPositionsOfTheirOwn) {
    make_four();
    access(0, ISAM_LAST);   // id 40
    // Both keys now stand on id 40, at position 3 under key 0 and 0 under key 1. One step each way
    // brings both to id 30, at positions 2 and 1.
    access(1, ISAM_FIRST);  // name a: id 40
    EXPECT_EQ(row_id(access(1, ISAM_NEXT)), 30);
    EXPECT_EQ(row_id(access(0, ISAM_PREV)), 30);
    EXPECT_EQ(row_id(access(1, ISAM_CURRENT)), 30);
    EXPECT_EQ(f.keys[0].pos, 2);
    EXPECT_EQ(f.keys[1].pos, 1);
}

TEST_F(ReadTest, RefusalsComeInOrder) {
    Bytes buf(kRowSize, 0);
    IsamFile closed{};
    // Key 99 and mode 99 are wrong as well, but the closed handle is reported first. In the table,
    // key 3 with mode 10 shows the key number judged before the mode, and mode 10 on the empty
    // file shows the mode judged before the emptiness.
    isam_access(&closed, buf.data(), kRowSize, 99, 99);
    EXPECT_EQ(isam_status, ISAM_FILE_NOT_OPEN);

    create_open();
    struct {
        int16_t key, mode;
        uint16_t status;
    } cases[] = {
        {3, ISAM_FIRST, ISAM_BAD_KEYNUMBER},
        {3, 10, ISAM_BAD_KEYNUMBER},
        {-1, ISAM_FIRST, ISAM_BAD_KEYNUMBER},
        {0, 10, ISAM_UNSPECIFIED},
        {0, -1, ISAM_UNSPECIFIED},
        {0, ISAM_FIRST, ISAM_FILE_EMPTY},
        {0, ISAM_LAST, ISAM_FILE_EMPTY},
        {0, ISAM_CURRENT, ISAM_FILE_EMPTY},
        {0, ISAM_PREV, ISAM_FILE_EMPTY},
        {0, ISAM_NEXT, ISAM_FILE_EMPTY},
        {0, ISAM_FIND, ISAM_FILE_EMPTY},
    };
    for (const auto &c : cases) {
        isam_access(&f, buf.data(), kRowSize, c.key, c.mode);
        EXPECT_EQ(isam_status, c.status) << "key " << c.key << " mode " << c.mode;
    }
    insert(row(1, "a"));
    access(0, 10);
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    EXPECT_EQ(f.keys[0].pos, 0);
}

TEST_F(ReadTest, FileWithoutKeysRefusesEveryKeyNumber) {
    IsamDef d{};
    d.name = "nokeys";
    d.reclen = 4;
    d.maxrec = 3;
    isam_create(&d);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    isam_open(&f, "nokeys");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    Bytes buf(4, 0);
    // A key number must lie below the number of keys, so without keys even 0 is out of range. The
    // insert is refused too, although there is room for three records.
    for (int16_t mode : {ISAM_FIRST, ISAM_INSERT}) {
        isam_access(&f, buf.data(), 4, 0, mode);
        EXPECT_EQ(isam_status, ISAM_BAD_KEYNUMBER);
    }
}

TEST_F(ReadTest, FindHitsTheFirstEqualOrStopsOnTheNearestFollowing) {
    make_four();
    insert(row(20, "c2"));  // equal to id 20 under key 0, added later
    // The ids are now 10, 20, 20, 30, 40 at positions 0 to 4. A miss stops on the next larger id,
    // so 25 gives 30 at 3. Nothing follows 99, so it delivers the last record, 40 at 4.
    struct {
        int16_t id;
        uint16_t status;
        int delivered;
        uint16_t pos;
    } cases[] = {
        {30, ISAM_OKAY, 30, 3},
        {20, ISAM_OKAY, 20, 1},
        {25, ISAM_RECORD_NOT_FOUND, 30, 3},
        {5, ISAM_RECORD_NOT_FOUND, 10, 0},
        {99, ISAM_RECORD_NOT_FOUND, 40, 4},
    };
    for (const auto &c : cases) {
        Bytes b = find(0, row(c.id, ""));
        EXPECT_EQ(isam_status, c.status) << c.id;
        EXPECT_EQ(row_id(b), c.delivered) << c.id;
        EXPECT_EQ(f.keys[0].pos, c.pos) << c.id;
    }
    // Of the equal ids, the first added; then the other; scans go on from a miss.
    Bytes b = find(0, row(20, ""));
    EXPECT_STREQ(reinterpret_cast<const char *>(b.data() + 2), "c");
    b = access(0, ISAM_NEXT);
    EXPECT_STREQ(reinterpret_cast<const char *>(b.data() + 2), "c2");
    // The miss leaves position 3, so ISAM_PREV steps to 2, the second of the two rows with id 20.
    find(0, row(25, ""));
    EXPECT_EQ(row_id(access(0, ISAM_PREV)), 20);
}

TEST_F(ReadTest, FindIgnoresCaseOfTextKeys) {
    make_four();
    EXPECT_EQ(row_id(find(1, row(0, "C"))), 20);
    EXPECT_EQ(isam_status, ISAM_OKAY);
}

TEST_F(ReadTest, FindOnKeyWithoutOrderHitsTheFirstRecord) {
    IsamDef d = row_def("rows");
    // Under this key type all records count as equal, so a search for 999 succeeds at once on the
    // first record inserted, id 3.
    d.keys[2] = {0, ISAM_KEY_NONE, 10, 2};
    isam_create(&d);
    isam_open(&f, "rows");
    for (int16_t id : {3, 1, 2})
        insert(row(id, "x"));
    Bytes b = find(2, row(0, "", 999));
    EXPECT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(f.keys[2].pos, 0);
    EXPECT_EQ(row_id(b), 3);
}

TEST_F(ReadTest, FixedLengthIgnoresTheCallersSize) {
    make_four();
    Bytes buf(kRowSize, 0);
    isam_access(&f, buf.data(), 0, 0, ISAM_FIRST);
    EXPECT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(buf, row(10, "d"));
}

TEST_F(ReadTest, RecordLongerThanTheBufferIsNotDelivered) {
    create_open(0);
    insert(row(1, "short"));
    Bytes big = row(2, "big");
    big.resize(40, 'z');
    insert(big);

    Bytes buf(kRowSize, 0);
    isam_access(&f, buf.data(), kRowSize, 0, ISAM_FIRST);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    Bytes marker(kRowSize, 0xAB);
    isam_access(&f, marker.data(), kRowSize, 0, ISAM_NEXT);
    EXPECT_EQ(isam_status, ISAM_RECORD_TOO_LONG);
    EXPECT_EQ(marker, Bytes(kRowSize, 0xAB));
    // The read moves on and notes the length even though it delivers nothing, so the caller can
    // ask for the 40 bytes and repeat the read with ISAM_CURRENT.
    EXPECT_EQ(f.keys[0].pos, 1);
    EXPECT_EQ(isam_record_length(&f, 0), 40);

    Bytes wide(isam_record_length(&f, 0), 0);
    isam_access(&f, wide.data(), static_cast<uint16_t>(wide.size()), 0, ISAM_CURRENT);
    EXPECT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(wide, big);
}

TEST_F(ReadTest, FindWithABufferShorterThanTheKeyIsRefused) {
    create_open(0);
    insert(row(1, "a"));
    Bytes buf = row(1, "a");
    isam_access(&f, buf.data(), 9, 1, ISAM_FIND);  // name ends at 10
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    EXPECT_EQ(buf, row(1, "a"));
}

// A frame whose length word says more than the data file holds: the short read is an
// error that stays raised until the close. (A file cut short before its eod is refused
// at opening.)
TEST_F(ReadTest, ShortReadIsAnErrorThatSticks) {
    create_open(0);
    insert(row(1, "a"));
    insert(row(2, "b"));
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    Bytes dat = read_file("rows.dat");
    uint32_t second = 208 + 8 + get32(dat, 208 + 4);
    // The first frame takes 8 + 12 bytes, so the second begins at 228. Its length grows from 12 to
    // 17 and its end from 248 to 253, past the end of the file, while eod stays as it was and lets
    // the file open.
    put32(dat, second + 4, get32(dat, second + 4) + 5);
    write_file("rows.dat", dat);
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    Bytes b(256);  // room for the length the frame claims
    isam_access(&f, b.data(), static_cast<uint16_t>(b.size()), 0, ISAM_LAST);
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    // The first frame is intact, yet this read fails because the earlier error is still raised;
    // the close returns it as well.
    isam_access(&f, b.data(), static_cast<uint16_t>(b.size()), 0, ISAM_FIRST);
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    EXPECT_EQ(isam_close(&f), ISAM_UNSPECIFIED);
}

}  // namespace
}  // namespace isamtest
