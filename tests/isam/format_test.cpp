// SPDX-License-Identifier: MIT
// The on-disk layout of both files, checked byte by byte, and the status messages.
#include <algorithm>

#include "isam_test_util.h"

namespace isamtest {
namespace {

TEST(StatusMessage, EveryCodeHasItsTextAndOthersAreUnknown) {
    const char *expected[] = {
        "okay",
        "file not found",
        "file not open",
        "cannot open file",
        "file is full",
        "file is empty",
        "end of file",
        "record already exists",
        "record not found",
        "undefined keynumber",
        "keys don't match",
        "unspecified error",
        "file is dirty",
        "record too long",
        "records of different size",
    };
    isam_status = ISAM_FILE_DIRTY;
    for (uint16_t code = 0; code < 15; ++code)
        EXPECT_STREQ(isam_message(code), expected[code]);
    EXPECT_STREQ(isam_message(15), "unknown error");
    EXPECT_STREQ(isam_message(0xFFFF), "unknown error");
    EXPECT_EQ(isam_ok(), 0);
    EXPECT_EQ(isam_status, ISAM_FILE_DIRTY);  // neither changes the status
    isam_status = ISAM_OKAY;
    EXPECT_EQ(isam_ok(), 1);
}

using FormatTest = RowFileTest;

// Three rows written through the library, then both files read back field by field.
TEST_F(FormatTest, WrittenFilesCarryEveryFieldAtItsOffsetLittleEndian) {
    create_open();
    const Bytes rows[] = {row(300, "carl", 0x0201), row(-2, "Anna", 0x0102), row(7, "bert", 5)};
    for (const Bytes &r : rows)
        insert(r);
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);

    Bytes dat = read_file("rows.dat");
    ASSERT_EQ(dat.size(), 208u + 3 * 20);
    EXPECT_EQ(std::string(dat.begin(), dat.begin() + 4), "isam");
    EXPECT_STREQ(reinterpret_cast<const char *>(dat.data() + kName), "rows.dat");
    EXPECT_EQ(get16(dat, kReclen), kRowSize);
    EXPECT_EQ(get16(dat, kMaxrec), 20);
    EXPECT_EQ(get16(dat, kNrec), 3);
    EXPECT_EQ(get16(dat, kDirty), 0);
    EXPECT_EQ(get32(dat, kFreehead), 0u);
    EXPECT_EQ(get32(dat, kEod), 268u);
    EXPECT_EQ(get16(dat, kNkeys), 3);
    const KeyFields keys[] = {{0x11, 0, 0, 2}, {0x22, 3, 2, 8}, {0x33, 1, 10, 2}};
    for (size_t k = 0; k < 3; ++k) {
        size_t slot = kKeys + kSlot * k;
        EXPECT_EQ(get16(dat, slot + kKattr), keys[k].kattr);
        EXPECT_EQ(get16(dat, slot + kKtype), keys[k].ktype);
        EXPECT_EQ(get16(dat, slot + kKoffset), keys[k].koffset);
        EXPECT_EQ(get16(dat, slot + kKlen), keys[k].klen);
    }
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Bytes(dat.begin() + 208 + 20 * i, dat.begin() + 228 + 20 * i),
                  frame_bytes(ISAM_LIVE, rows[i]));
    }

    // Index: key 0 by id (-2, 7, 300), key 1 by name (Anna, bert, carl), key 2 by n (5,
    // 0x0102, 0x0201); each entry the key bytes and the frame offset.
    Bytes idx;
    for (int i : {1, 2, 0})
        append(idx, entry_bytes(Bytes(rows[i].begin(), rows[i].begin() + 2), 208 + 20 * i));
    for (int i : {1, 2, 0})
        append(idx, entry_bytes(Bytes(rows[i].begin() + 2, rows[i].begin() + 10), 208 + 20 * i));
    for (int i : {2, 1, 0})
        append(idx, entry_bytes(Bytes(rows[i].begin() + 10, rows[i].end()), 208 + 20 * i));
    EXPECT_EQ(read_file("rows.idx"), idx);
}

// A file assembled by hand: the library must decode every field from its offset.
TEST_F(FormatTest, HandBuiltFileIsDecodedAndReadInKeyOrder) {
    HeaderFields h;
    h.maxrec = 5;
    h.nrec = 2;
    h.keys = {{0xBEEF, ISAM_KEY_UNSIGNED, 1, 2}, {0, ISAM_KEY_BYTES, 0, 1}};
    Bytes a = {'a', 0x02, 0x01, 'x', 'y'};  // key 0 = 0x0102
    Bytes b = {'b', 0x01, 0x02};            // key 0 = 0x0201
    h.eod = 208 + 13 + 11;
    Bytes dat = header_bytes(h);
    put32(dat, 4, 0xDEADBEEF);    // stream: without meaning on disk
    put16(dat, kKeys + kPos, 1);  // pos and curlen: memory only
    put16(dat, kKeys + kCurlen, 99);
    append(dat, frame_bytes(ISAM_LIVE, a));
    append(dat, frame_bytes(ISAM_LIVE, b));
    write_file("hand.dat", dat);
    Bytes idx = entry_bytes({0x02, 0x01}, 208);
    append(idx, entry_bytes({0x01, 0x02}, 221));
    append(idx, entry_bytes({'a'}, 208));
    append(idx, entry_bytes({'b'}, 221));
    write_file("hand.idx", idx);

    isam_open(&f, "hand");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(f.reclen, 0);
    EXPECT_EQ(f.maxrec, 5);
    EXPECT_EQ(isam_record_count(&f), 2);
    EXPECT_EQ(isam_record_max(&f), 5);
    EXPECT_EQ(f.eod, 232u);
    EXPECT_EQ(f.keys[0].kattr, 0xBEEF);
    EXPECT_EQ(f.keys[0].koffset, 1);
    EXPECT_EQ(f.keys[0].pos, 0);
    EXPECT_EQ(f.keys[0].curlen, 0);
    EXPECT_STREQ(f.name, "hand.dat");

    Bytes buf(8, 0);
    isam_access(&f, buf.data(), 8, 0, ISAM_FIRST);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 5), a);
    EXPECT_EQ(isam_record_length(&f, 0), 5);
    isam_access(&f, buf.data(), 8, 0, ISAM_NEXT);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 3), b);
    EXPECT_EQ(isam_record_length(&f, 0), 3);
    isam_access(&f, buf.data(), 8, 1, ISAM_LAST);
    EXPECT_EQ(buf[0], 'b');
    // Key 0 is a little-endian number: 0x0201 (bytes 01 02) is found as record b.
    buf = {0, 0x01, 0x02, 0, 0, 0, 0, 0};
    isam_access(&f, buf.data(), 8, 0, ISAM_FIND);
    EXPECT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(buf[0], 'b');
}

// Deleted frames keep their length and data: the frames still tile 208..eod, and their
// link words chain the free list from freehead down to 0.
TEST_F(FormatTest, DeletedFramesStayWalkableAndFormTheFreeList) {
    create_open(0);
    const uint16_t sizes[] = {12, 20, 16};
    for (int i = 0; i < 3; ++i) {
        Bytes r = row(static_cast<int16_t>(i), "x");
        r.resize(sizes[i]);
        r.back() = static_cast<uint8_t>('a' + i);
        insert(r);
    }
    for (int16_t id : {0, 2}) {
        Bytes r = row(id, "x");
        isam_access(&f, r.data(), kRowSize, 0, ISAM_FIND);
        isam_access(&f, r.data(), kRowSize, 0, ISAM_DELETE);
        ASSERT_EQ(isam_status, ISAM_OKAY);
    }
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);

    Bytes dat = read_file("rows.dat");
    uint32_t eod = get32(dat, kEod);
    ASSERT_EQ(eod, 208u + 20 + 28 + 24);
    std::vector<uint32_t> offsets, links;
    for (uint32_t o = 208; o < eod; o += 8 + get32(dat, o + 4)) {
        offsets.push_back(o);
        links.push_back(get32(dat, o));
        EXPECT_EQ(dat.at(o + 8 + sizes[offsets.size() - 1] - 1), 'a' + offsets.size() - 1);
    }
    ASSERT_EQ(offsets, (std::vector<uint32_t>{208, 228, 256}));
    EXPECT_EQ(get32(dat, kFreehead), 256u);
    EXPECT_EQ(links, (std::vector<uint32_t>{0, ISAM_LIVE, 208}));
    EXPECT_EQ(get16(dat, kNrec), 1);
}

// A base name of the longest length fills the 22-byte name field up to its NUL. A longer
// one names its own file, whole; the field keeps its first 17 characters.
TEST_F(FormatTest, LongestNameFillsTheNameField) {
    IsamDef d = row_def("abcdefghijklmnopq");
    isam_create(&d);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    Bytes dat = read_file("abcdefghijklmnopq.dat");
    EXPECT_EQ(std::string(dat.begin() + kName, dat.begin() + kName + 22),
              std::string("abcdefghijklmnopq.dat\0", 22));

    isam_open(&f, "abcdefghijklmnopqrst");
    EXPECT_EQ(isam_status, ISAM_FILE_NOT_FOUND);  // never the file of its first 17 characters

    d.name = "abcdefghijklmnopqrst";
    isam_create(&d);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    isam_open(&f, "abcdefghijklmnopqrst");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_STREQ(f.name, "abcdefghijklmnopq.dat");
    EXPECT_EQ(read_file("abcdefghijklmnopqrst.dat").at(kName + 17), '.');
    EXPECT_EQ(isam_close(&f), ISAM_OKAY);
    EXPECT_EQ(read_file("abcdefghijklmnopq.dat"), dat);
}

}  // namespace
}  // namespace isamtest
