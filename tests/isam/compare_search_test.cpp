// SPDX-License-Identifier: MIT
// The six key orders, the binary search over an entry array and the sorted insertion.
#include "isam/compare.h"
#include "isam/search.h"
#include "isam_test_util.h"

namespace isamtest {
namespace {

// Collapses an ordering result to -1, 0 or 1, so that the cases below fix only its direction: 7
// gives 1 - 0 = 1, and -300 gives 0 - 1 = -1.
int sign(int v) {
    return (v > 0) - (v < 0);
}

// Both keys of a case must have the same length, since the test takes the key length from a alone
// and applies it to b as well.
struct CompareCase {
    uint16_t ktype;
    Bytes a, b;
    int expected;  // sign of compare(a, b)
};

const CompareCase kCompareCases[] = {
    // Two-byte numbers 0xFFFF and 0x0001: -1 first when signed, 1 first otherwise.
    {ISAM_KEY_SIGNED, {0xFF, 0xFF}, {0x01, 0x00}, -1},
    {ISAM_KEY_UNSIGNED, {0xFF, 0xFF}, {0x01, 0x00}, 1},
    {ISAM_KEY_BYTES, {0xFF, 0xFF}, {0x01, 0x00}, 1},
    // The highest byte decides first; lower bytes are unsigned.
    {ISAM_KEY_SIGNED, {0x00, 0x01}, {0xFF, 0x00}, 1},
    {ISAM_KEY_SIGNED, {0xFF, 0x00}, {0x01, 0x00}, 1},
    {ISAM_KEY_SIGNED, {0x00, 0x80}, {0xFF, 0x7F}, -1},
    {ISAM_KEY_SIGNED, {0x05}, {0x05}, 0},
    {ISAM_KEY_SIGNED, {0xFE}, {0x02}, -1},
    {ISAM_KEY_UNSIGNED, {0x00, 0x01}, {0xFF, 0x00}, 1},
    {ISAM_KEY_UNSIGNED, {0x01, 0x00, 0x00}, {0x00, 0x00, 0x01}, -1},
    {ISAM_KEY_BYTES, {0x01, 0xFF}, {0x02, 0x00}, -1},
    {ISAM_KEY_BYTES, {'a', 'b'}, {'a', 'b'}, 0},
    {ISAM_KEY_NONE, {1, 2}, {3, 4}, 0},
    // Text without regard to the case of A to Z, ending at a zero byte.
    {ISAM_KEY_NOCASE, {'a', 'b', 'c'}, {'A', 'B', 'C'}, 0},
    {ISAM_KEY_NOCASE, {'a', 'b', 'c'}, {'a', 'B', 'c'}, 0},
    {ISAM_KEY_NOCASE, {'a', 'b', 0}, {'a', 'b', 'c'}, -1},
    {ISAM_KEY_NOCASE, {'a', 'b', 0, 'x'}, {'a', 'b', 0, 'y'}, 0},
    {ISAM_KEY_NOCASE, {'b', 'a'}, {'a', 'z'}, 1},
    {ISAM_KEY_NOCASE, {0x8E}, {0x84}, 1},  // umlauts are not folded
    {ISAM_KEY_NOCASE, {'_'}, {'a'}, -1},
    {ISAM_KEY_NOCASE, {'_'}, {'A'}, -1},
    {ISAM_KEY_NOCASE, {'['}, {'z'}, -1},
    // Page keys: host byte, 32-bit little-endian page number, frame byte.
    {ISAM_KEY_PAGE, {1, 0xFF, 0, 0, 0, 0x41}, {1, 0x00, 0x01, 0, 0, 0x20}, -1},
    {ISAM_KEY_PAGE, {1, 0x00, 0x01, 0, 0, 0x20}, {2, 0, 0, 0, 0, 0}, -1},
    {ISAM_KEY_PAGE, {1, 5, 0, 0, 0, 1}, {1, 5, 0, 0, 0, 2}, -1},
    {ISAM_KEY_PAGE, {1, 0, 0, 0, 1, 0}, {1, 0xFF, 0xFF, 0xFF, 0, 0}, 1},
    {ISAM_KEY_PAGE, {1, 5, 0, 0, 0, 1, 'x', 'y'}, {1, 5, 0, 0, 0, 1, 'z', 'w'}, 0},
};

TEST(KeyCompare, EachTypeOrdersAsSpecifiedBothWays) {
    for (const CompareCase &c : kCompareCases) {
        // The key type is the index into the table, so the order of the table's entries must
        // follow the ISAM_KEY_ constants.
        isam::Compare compare = isam::compare_table[c.ktype];
        auto klen = static_cast<uint16_t>(c.a.size());
        SCOPED_TRACE(testing::Message() << "ktype " << c.ktype << " klen " << klen);
        EXPECT_EQ(sign(compare(c.a.data(), c.b.data(), klen)), c.expected);
        // Swapping the keys must flip the sign and leave 0 as it is; an order that fails this
        // would mislead a binary search.
        EXPECT_EQ(sign(compare(c.b.data(), c.a.data(), klen)), -c.expected);
    }
}

// Neither array holds a zero byte, so only the length ends the comparison. With 3 the differing
// fourth bytes stay out of it; with 4 they decide, X before Y.
TEST(KeyCompare, TextStopsAtTheKeyLength) {
    const uint8_t a[] = {'a', 'b', 'c', 'X'};
    const uint8_t b[] = {'A', 'B', 'C', 'Y'};
    EXPECT_EQ(isam::compare_table[ISAM_KEY_NOCASE](a, b, 3), 0);
    EXPECT_LT(isam::compare_table[ISAM_KEY_NOCASE](a, b, 4), 0);
}

// A file orders the same field differently under keys of different types.
using KeyOrderTest = TempDirTest;

// Four keys cover the same two bytes. As little-endian numbers the records are a = 1, b = 0xFFFF,
// c = 0x8000 and d = 0x0100. Signed, that is 1, -1, -32768 and 256, hence "cbad"; unsigned it is
// "adcb". Byte by byte, 00 01 comes before 00 80, hence "dcab". Without an order all entries are
// equal and stay as inserted, "abcd".
TEST_F(KeyOrderTest, FileKeysUseTheirOwnCompareType) {
    IsamDef d{};
    d.name = "order";
    d.reclen = 3;
    d.maxrec = 8;
    d.nkeys = 4;
    d.keys[0] = {0, ISAM_KEY_SIGNED, 0, 2};
    d.keys[1] = {0, ISAM_KEY_UNSIGNED, 0, 2};
    d.keys[2] = {0, ISAM_KEY_BYTES, 0, 2};
    d.keys[3] = {0, ISAM_KEY_NONE, 0, 2};
    isam_create(&d);
    IsamFile f{};
    isam_open(&f, "order");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    const Bytes recs[] = {
        {0x01, 0x00, 'a'}, {0xFF, 0xFF, 'b'}, {0x00, 0x80, 'c'}, {0x00, 0x01, 'd'}};
    // Taken by value because recs is const and isam_access is handed a writable buffer.
    for (Bytes r : recs)
        isam_access(&f, r.data(), 3, 0, ISAM_INSERT);
    const char *expected[] = {"cbad", "adcb", "dcab", "abcd"};
    for (int16_t k = 0; k < 4; ++k) {
        std::string order;
        Bytes buf(3);
        // Stepping past the last entry clears isam_ok() and ends the loop. An early error ends it
        // too, and then shows as an order that is too short.
        for (isam_access(&f, buf.data(), 3, k, ISAM_FIRST); isam_ok();
             isam_access(&f, buf.data(), 3, k, ISAM_NEXT)) {
            // The third byte lies outside all four keys, so it names the record without
            // influencing its place.
            order += static_cast<char>(buf[2]);
        }
        EXPECT_EQ(order, expected[k]) << "key " << k;
    }
    EXPECT_EQ(isam_close(&f), ISAM_OKAY);
}

// Entries of one-byte keys: 10, 20, 20, 20, 30 naming records 100 to 104.
Bytes sample_index() {
    Bytes idx;
    const uint8_t keys[] = {10, 20, 20, 20, 30};
    // An entry is the key followed by a four-byte record number, here 1 + 4 = 5 bytes.
    for (uint32_t i = 0; i < 5; ++i)
        append(idx, entry_bytes({keys[i]}, 100 + i));
    return idx;
}

// A record of 0 asks for any entry with the key; another value asks for the entry naming that
// record.
struct SearchCase {
    uint8_t key;
    uint32_t record;
    int found;
    uint16_t pos;
};

TEST(Search, PositionsOnHitsAndMisses) {
    const SearchCase cases[] = {
        {5, 0, 0, 0},   // below all: the first entry
        {25, 0, 0, 4},  // between: the first entry after it
        {35, 0, 0, 4},  // above all: the last entry
        {20, 0, 1, 1},  // equal to several: the first of them
        {10, 0, 1, 0},    {30, 0, 1, 4},
        {20, 103, 1, 3},  // with a record offset: that record's entry
        {20, 101, 1, 1},  {30, 104, 1, 4},
        {20, 104, 0, 77},  // no equal entry names it: position left alone
        {10, 101, 0, 77},
    };
    Bytes idx = sample_index();
    for (const SearchCase &c : cases) {
        // No search of five entries can yield 77, so finding it afterwards proves that the
        // position was not written.
        uint16_t pos = 77;
        int found = isam::search(idx.data(), &c.key, 1, 5, isam::compare_table[ISAM_KEY_BYTES],
                                 c.record, &pos);
        // A miss does not say by its position alone where a new key belongs: 25 and 35 both give
        // 4, though 25 goes before that entry and 35 behind it.
        EXPECT_EQ(found, c.found) << "key " << int(c.key) << " record " << c.record;
        EXPECT_EQ(pos, c.pos) << "key " << int(c.key) << " record " << c.record;
    }
}

TEST(Search, SingleEntryAndKeysWithoutOrder) {
    Bytes idx = sample_index();
    uint16_t pos = 77;
    uint8_t key = 99;
    // With one entry the first and the last are the same, so a key above it also gives position 0.
    EXPECT_EQ(isam::search(idx.data(), &key, 1, 1, isam::compare_table[ISAM_KEY_BYTES], 0, &pos),
              0);
    EXPECT_EQ(pos, 0);
    isam::Compare none = isam::compare_table[ISAM_KEY_NONE];
    // This order calls all keys equal, so even 99, which is not in the array, is a hit. Record 0
    // then gives the first entry, and 103 is picked out by its record number.
    EXPECT_EQ(isam::search(idx.data(), &key, 1, 5, none, 0, &pos), 1);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(isam::search(idx.data(), &key, 1, 5, none, 103, &pos), 1);
    EXPECT_EQ(pos, 3);
}

// Steps by five bytes and skips the key byte, so it suits one-byte keys only; n must not exceed
// the entries that idx holds.
std::vector<uint32_t> records_of(const Bytes &idx, int n) {
    std::vector<uint32_t> r;
    for (int i = 0; i < n; ++i)
        r.push_back(get32(idx, 5 * i + 1));
    return r;
}

TEST(IndexInsert, NewEntryGoesBehindEveryEqualOne) {
    struct {
        uint8_t key;
        uint16_t slot;
        std::vector<uint32_t> records;
    } cases[] = {
        {20, 4, {100, 101, 102, 103, 7, 104}},
        {5, 0, {7, 100, 101, 102, 103, 104}},
        {40, 5, {100, 101, 102, 103, 104, 7}},
        {15, 1, {100, 7, 101, 102, 103, 104}},
    };
    for (const auto &c : cases) {
        Bytes idx = sample_index();
        // The insertion shifts entries within the caller's buffer, which therefore needs room for
        // one more. The count passed below is still 5, the entries before the insertion.
        idx.resize(idx.size() + 5, 0xEE);
        isam::Compare bytes = isam::compare_table[ISAM_KEY_BYTES];
        EXPECT_EQ(isam::index_insert(idx.data(), &c.key, 1, 5, bytes, 7), c.slot);
        EXPECT_EQ(records_of(idx, 6), c.records);
        EXPECT_EQ(idx[5 * c.slot], c.key);
    }
    Bytes empty(5, 0xEE);
    uint8_t key = 3;
    // With no entries there is nothing to compare with or to shift, and the new entry fills slot
    // 0.
    EXPECT_EQ(isam::index_insert(empty.data(), &key, 1, 0, isam::compare_table[0], 9), 0);
    EXPECT_EQ(empty, entry_bytes({3}, 9));
}

TEST(IndexRemove, LaterEntriesMoveDownOneSlot) {
    Bytes idx = sample_index();
    isam::index_remove(idx.data(), 1, 5, 1);
    EXPECT_EQ(records_of(idx, 4), (std::vector<uint32_t>{100, 102, 103, 104}));
    // Removing the last of the four remaining entries moves nothing; record 104 just drops out of
    // the count.
    isam::index_remove(idx.data(), 3, 4, 1);
    EXPECT_EQ(records_of(idx, 3), (std::vector<uint32_t>{100, 102, 103}));
}

}  // namespace
}  // namespace isamtest
