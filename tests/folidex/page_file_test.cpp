// SPDX-License-Identifier: MIT
// The page file's record layout and definition are fixed by the kernel that writes it:
// pinned here byte by byte, since every other test makes its page files from the same
// module and would not notice a shifted field.
#include "folidex/page_file.h"

#include <gtest/gtest.h>

#include <vector>

namespace folidex_test {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(PageFileTest, RecordFieldsHaveTheKernelsLittleEndianLayout) {
    struct Case {
        folidex::PageRecord record;
        Bytes bytes;
    } cases[] = {
        {{0x0a, 12345, 'b', 668182029, 3, 17},
         {0x0a, 0x39, 0x30, 0x00, 0x00, 'b', 0x0d, 0xa6, 0xd3, 0x27, 0x03, 0x00, 0x11, 0x00}},
        {{0xff, -2, 'z', 0xfffffffe, -1, -32768},
         {0xff, 0xfe, 0xff, 0xff, 0xff, 'z', 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x80}},
    };
    for (const Case &c : cases) {
        Bytes encoded(folidex::kPageFieldBytes + 1, 0x5a);  // the byte behind must stay
        folidex::encode_page_record(c.record, encoded.data());
        Bytes expected = c.bytes;
        expected.push_back(0x5a);
        EXPECT_EQ(encoded, expected) << "page " << c.record.page;
        EXPECT_TRUE(folidex::decode_page_record(c.bytes.data()) == c.record)
            << "page " << c.record.page;
    }
}

TEST(PageFileTest, DefinitionHasThePageKeyAndTheAccessKey) {
    IsamDef def = folidex::page_file_def(64);
    EXPECT_STREQ(def.name, "KOMDAT\\ocspages");
    EXPECT_EQ(def.reclen, 0);
    EXPECT_EQ(def.maxrec, 64);
    ASSERT_EQ(def.nkeys, 2);
    struct Expected {
        uint16_t ktype, koffset, klen;
    } keys[] = {{ISAM_KEY_PAGE, 0, 6}, {ISAM_KEY_UNSIGNED, 6, 4}};
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(def.keys[k].kattr, 0) << "key " << k;
        EXPECT_EQ(def.keys[k].ktype, keys[k].ktype) << "key " << k;
        EXPECT_EQ(def.keys[k].koffset, keys[k].koffset) << "key " << k;
        EXPECT_EQ(def.keys[k].klen, keys[k].klen) << "key " << k;
    }
}

}  // namespace
}  // namespace folidex_test
