// SPDX-License-Identifier: MIT
// logotool as a process: pictures encoded into logo files and rendered back, and the
// pictures it refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/logo_screen.h"
#include "tests/support/temp_dir_test.h"
#include "tools/logotool/logo_file.h"
#include "tools/logotool/png_file.h"

namespace fs = std::filesystem;

using namespace logotool;
using launcher::kLogoFileLimit;
using launcher::kLogoPalette;

namespace {

class LogotoolTest : public quelma_test::TempDirTest {
   protected:
    LogotoolTest() : TempDirTest(Enter::no) {}

    std::string path(const char *name) const { return (dir() / name).string(); }

    // Runs logotool (ended after 10 s: nothing it does takes that long); returns its exit
    // code and keeps what it wrote to standard error for errors().
    int logotool(const std::string &arguments) const {
        std::string command =
            "timeout 10 " + std::string(LOGOTOOL_PATH) + " " + arguments + " 2>" + path("errors");
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string errors() const {
        std::ifstream in(path("errors"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// A picture that uses every colour number below `colours`, in a pattern that no run
// length hides: 37 x 11 pixels (not a multiple of 8 wide).
IndexedImage test_picture(int colours) {
    IndexedImage image;
    image.width = 37;
    image.height = 11;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x)
            image.pixels.push_back(uint8_t((x * 7 + y * 3 + x / 5) % colours));
    }
    for (int i = 0; i < colours; ++i)
        image.palette.push_back({uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i)});
    return image;
}

struct RoundTripCase {
    const char *adapter;
    int colours;
    int screen_width, screen_height;
};

TEST_F(LogotoolTest, EncodedPictureRendersBackPixelForPixel) {
    const RoundTripCase cases[] = {
        {"ega", 16, 640, 350},
        {"vga", 16, 640, 480},
        {"hgc", 2, 720, 348},
    };
    for (const RoundTripCase &c : cases) {
        IndexedImage original = test_picture(c.colours);
        std::string error;
        ASSERT_TRUE(write_indexed_png(path("in.png"), original, &error)) << error;
        ASSERT_EQ(logotool("encode " + path("in.png") + " " + path("logo")), 0) << c.adapter;
        ASSERT_EQ(logotool(std::string("render ") + c.adapter + " " + path("logo") + " " +
                           path("out.png")),
                  0)
            << c.adapter;

        IndexedImage screen;
        ASSERT_TRUE(read_indexed_png(path("out.png"), &screen, &error)) << error;
        ASSERT_EQ(screen.width, c.screen_width) << c.adapter;
        ASSERT_EQ(screen.height, c.screen_height) << c.adapter;
        for (int y = 0; y < original.height + 1; ++y) {
            for (int x = 0; x < original.width + 1; ++x) {
                bool inside = x < original.width && y < original.height;
                uint8_t expected = inside ? original.pixels[size_t(y * original.width + x)] : 0;
                ASSERT_EQ(screen.pixels[size_t(y * screen.width + x)], expected)
                    << c.adapter << " at " << x << ", " << y;
            }
        }
        if (c.colours == 16) {
            ASSERT_EQ(screen.palette.size(), 16u);
            for (size_t i = 0; i < 16; ++i) {
                uint32_t colour = kLogoPalette[i];
                EXPECT_EQ(screen.palette[i][0], (colour & 63) * 255 / 63) << i;
                EXPECT_EQ(screen.palette[i][1], (colour >> 8 & 63) * 255 / 63) << i;
                EXPECT_EQ(screen.palette[i][2], (colour >> 16 & 63) * 255 / 63) << i;
            }
        }
        // The title lines are drawn too, in colour 14 (lit on Hercules).
        int title_y = (c.screen_height == 480 ? 24 * 16 : 20 * 14) + 5;
        int lit = 0;
        for (int x = 0; x < screen.width; ++x)
            lit += screen.pixels[size_t(title_y * screen.width + x)] != 0;
        EXPECT_GT(lit, 20) << c.adapter;
    }
}

TEST_F(LogotoolTest, EncodingIsRunLengthPairs) {
    IndexedImage black;
    black.width = 640;
    black.height = 100;
    black.pixels.assign(640 * 100, 0);
    black.palette = {{0, 0, 0}, {255, 255, 255}};
    std::string error;
    ASSERT_TRUE(write_indexed_png(path("black.png"), black, &error)) << error;
    ASSERT_EQ(logotool("encode " + path("black.png") + " " + path("logo")), 0);
    // Header 80 02 64 00: three pairs, then the header's last 0 and the 8000 zero bytes of
    // one plane run on together in runs of at most 255.
    EXPECT_EQ(fs::file_size(path("logo")), 2u * (3 + (8001 + 254) / 255));
}

TEST_F(LogotoolTest, PicturesThatMakeNoLogoAreRefused) {
    std::string error;
    IndexedImage many = test_picture(17);
    ASSERT_TRUE(write_indexed_png(path("many.png"), many, &error));
    IndexedImage huge = test_picture(16);
    huge.width = 800;
    huge.height = 400;  // 4 planes x 100 bytes x 400 rows: past the image buffer
    huge.pixels.assign(800 * 400, 3);
    ASSERT_TRUE(write_indexed_png(path("huge.png"), huge, &error));
    png_image rgb{};
    rgb.version = PNG_IMAGE_VERSION;
    rgb.width = rgb.height = 4;
    rgb.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(4 * 4 * 3, 200);
    ASSERT_TRUE(
        png_image_write_to_file(&rgb, path("rgb.png").c_str(), 0, pixels.data(), 0, nullptr));
    std::ofstream(path("text.png")) << "not a picture";

    for (const char *name : {"many.png", "huge.png", "rgb.png", "text.png", "missing.png"}) {
        EXPECT_EQ(logotool("encode " + path(name) + " " + path("logo")), 1) << name;
        EXPECT_FALSE(fs::exists(path("logo"))) << name;
    }
    EXPECT_EQ(logotool("render cga " + path("logo") + " " + path("out.png")), 2);
    EXPECT_EQ(logotool("encode"), 2);
}

// A FIFO would keep the reader waiting for a writer, a directory reads as nonsense: like
// a missing file, neither is a logo.
TEST_F(LogotoolTest, RenderRefusesWhatIsNoRegularFile) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    fs::create_directory(path("directory"));
    for (const char *name : {"missing", "fifo", "directory"}) {
        EXPECT_EQ(logotool("render vga " + path(name) + " " + path("out.png")), 1) << name;
        EXPECT_EQ(errors(), "logotool: cannot read " + path(name) + "\n") << name;
        EXPECT_FALSE(fs::exists(path("out.png"))) << name;
    }
}

// Encoding takes its picture from regular files only: a FIFO would keep it waiting for a
// writer for ever, a folder or a device reads as nonsense.
TEST_F(LogotoolTest, EncodeRefusesWhatIsNoRegularFile) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    fs::create_directory(path("directory"));
    for (std::string input : {path("fifo"), path("directory"), std::string("/dev/zero")}) {
        EXPECT_EQ(logotool("encode " + input + " " + path("logo")), 1) << input;
        EXPECT_EQ(errors(), "logotool: " + input + ": not a regular file\n") << input;
        EXPECT_FALSE(fs::exists(path("logo"))) << input;
    }
}

// Big-endian words and chunks of a PNG file, for files that claim what they do not hold.
std::string be32(uint32_t value) {
    return {char(value >> 24), char(value >> 16 & 0xFF), char(value >> 8 & 0xFF),
            char(value & 0xFF)};
}

std::string png_chunk(const std::string &type, const std::string &data) {
    std::string body = type + data;
    auto crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size())));
    return be32(uint32_t(data.size())) + body + be32(crc);
}

// A palette PNG of under 100 bytes whose header claims `width` x `height` pixels.
std::string png_claiming(uint32_t width, uint32_t height) {
    std::string header = be32(width) + be32(height) + std::string("\x08\x03\x00\x00\x00", 5);
    uint8_t row[2] = {0, 0};  // filter byte, one pixel
    uint8_t packed[32];
    uLongf packed_size = sizeof packed;
    compress(packed, &packed_size, row, sizeof row);
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) +
           png_chunk("PLTE", std::string(3, '\0')) +
           png_chunk("IDAT", std::string(reinterpret_cast<char *>(packed), packed_size)) +
           png_chunk("IEND", "");
}

TEST_F(LogotoolTest, PngClaimingAHugeSizeIsRefusedBeforeItsPixelsAreTaken) {
    struct Case {
        uint32_t width, height;
    };
    for (Case c : {Case{1000000, 1000000}, Case{20000, 100000}, Case{16384, 79}}) {
        std::string claimed = std::to_string(c.width) + " x " + std::to_string(c.height);
        std::string png = png_claiming(c.width, c.height);
        ASSERT_LT(png.size(), 100u);
        std::ofstream(path("huge.png"), std::ios::binary) << png;
        EXPECT_EQ(logotool("encode " + path("huge.png") + " " + path("logo")), 1) << claimed;
        EXPECT_EQ(errors(), "logotool: " + path("huge.png") + ": the PNG file claims " + claimed +
                                " pixels: too large for a logo (at most 16384 pixels wide and "
                                "1280000 pixels in all)\n");
        EXPECT_FALSE(fs::exists(path("logo"))) << claimed;
    }
}

// The reader takes a logo file only as far as pairs of count 1 would fill the image buffer.
// A file that is one hole (pairs of count 0) with a logo at its end shows that logo when
// the end lies within that reach, and nothing when it lies 3 GiB away.
TEST_F(LogotoolTest, LogoFileIsReadOnlyAsFarAsTheImageBufferReaches) {
    IndexedImage picture = test_picture(16);
    std::vector<uint8_t> logo;
    std::string error;
    ASSERT_TRUE(encode_logo(picture, &logo, &error)) << error;
    struct Case {
        const char *name;
        off_t end;
        bool drawn;
    };
    const Case cases[] = {{"within reach", off_t{kLogoFileLimit}, true},
                          {"3 GiB away", off_t{3} << 30, false}};
    for (const Case &c : cases) {
        fs::remove(path("logo"));
        int fd = open(path("logo").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        off_t start = c.end - off_t(logo.size());
        ASSERT_EQ(pwrite(fd, logo.data(), logo.size(), start), ssize_t(logo.size())) << c.name;
        close(fd);
        ASSERT_EQ(logotool("render vga " + path("logo") + " " + path("out.png")), 0) << c.name;
        IndexedImage screen;
        ASSERT_TRUE(read_indexed_png(path("out.png"), &screen, &error)) << error;
        size_t lit = 0;
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x)
                lit += screen.pixels[size_t(y * screen.width + x)] != 0;
        }
        EXPECT_EQ(lit > 0, c.drawn) << c.name;
    }
}

}  // namespace
