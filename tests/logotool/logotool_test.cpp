// logotool as a process: pictures encoded into logo files and rendered back, and the
// pictures it refuses.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/logo_screen.h"
#include "tools/logotool/png_file.h"

namespace fs = std::filesystem;

namespace {

class LogotoolTest : public ::testing::Test {
   protected:
    void SetUp() override {
        dir_ =
            fs::temp_directory_path() /
            ("logotool_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const char *name) const { return (dir_ / name).string(); }

    static int logotool(const std::string &arguments) {
        std::string command = std::string(LOGOTOOL_PATH) + " " + arguments + " 2>/dev/null";
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir_;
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
                uint32_t colour = LOGO_PALETTE[i];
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
    EXPECT_EQ(logotool("render vga " + path("missing") + " " + path("out.png")), 1);
    EXPECT_EQ(logotool("encode"), 2);
}

}  // namespace
