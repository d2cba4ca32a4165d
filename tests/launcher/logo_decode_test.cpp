// SPDX-License-Identifier: MIT
// Run-length decoding of logo files.
#include <gtest/gtest.h>

#include <vector>

#include "launcher/logo_screen.h"

using namespace launcher;

namespace {

struct DecodeCase {
    const char *name;
    std::vector<uint8_t> file;
    std::vector<uint8_t> image;  // the first bytes of the image; the rest stays zero
};

TEST(LogoDecodeTest, PairsRepeatTheirValue) {
    const DecodeCase cases[] = {
        {"runs in order", {7, 3, 0x55, 1, 9, 2}, {7, 7, 7, 0x55, 9, 9}},
        {"count 0 writes nothing", {7, 0, 8, 2}, {8, 8}},
        {"odd length: the last byte adds nothing", {7, 1, 9}, {7}},
        {"one byte only", {9}, {}},
        {"empty", {}, {}},
        {"full count", {0xFF, 255}, std::vector<uint8_t>(255, 0xFF)},
    };
    for (const DecodeCase &c : cases) {
        // The image is 300 bytes, longer than the largest case's 255, so the comparison also
        // covers zero bytes behind the decoded ones and catches a run that goes on too long.
        std::vector<uint8_t> image(300, 0);
        decode_logo(c.file.data(), c.file.size(), image.data(), image.size());
        std::vector<uint8_t> expected = c.image;
        expected.resize(image.size(), 0);
        EXPECT_EQ(image, expected) << c.name;
    }
}

TEST(LogoDecodeTest, DecodingStopsAtTheImageBuffersEnd) {
    // 600 bytes of runs meet room for 450: the ones fill indexes 0 to 199, the twos 200 to 399,
    // and the third run is cut after 50 of its 200 bytes, at index 449.
    const std::vector<uint8_t> file = {1, 200, 2, 200, 3, 200};
    std::vector<uint8_t> buffer(450 + 16, 0xEE);  // 16 guard bytes behind the image
    decode_logo(file.data(), file.size(), buffer.data(), 450);
    EXPECT_EQ(buffer[199], 1);
    EXPECT_EQ(buffer[399], 2);
    EXPECT_EQ(buffer[449], 3);
    for (size_t i = 450; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 0xEE) << "written past the image at " << i;
}

}  // namespace
