// SPDX-License-Identifier: MIT
#include "launcher/logo_screen.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/file.h"
#include "platform/keyboard.h"

namespace launcher {
namespace {

constexpr const char *kTitleLines[] = {
    "K O M M U N I K A T I O N S P R O G R A M M",
    "Norbankia",
    "Version 1.1   1992",
};

constexpr int16_t kTitleColour = 14;
constexpr uint32_t kBackground = 0;
constexpr uint32_t kWaitSeconds = 10;
constexpr size_t kReadPiece = 65535;
constexpr int16_t kScreenColumns = 80;  // lines are centred on this, whatever the mode

// Sets the mode with the first row count that the display grants.
void set_logo_mode(int16_t mode) {
    for (int16_t rows : kRowCounts) {
        if (platform::display_set_mode_rows(mode, rows) == rows) return;
    }
}

void set_logo_palette() {
    for (int16_t entry = 0; entry < 16; ++entry)
        platform::display_remap_palette(entry, kLogoPalette[size_t(entry)]);
}

void read_whole_file(platform::File *file, uint8_t *into, size_t length) {
    for (size_t start = 0; start < length; start += kReadPiece)
        platform::file_read(file, into + start, std::min(kReadPiece, length - start));
}

// The logo as read from its file and as decoded.
struct LogoBuffers {
    uint8_t *image;
    uint8_t *contents;
};

// Reads and decodes the logo file; false on any failure, with nothing left allocated.
// The file is closed in every case.
bool load_logo(const char *name, LogoBuffers *logo) {
    platform::File *file = platform::file_open_read(name);
    if (!file) return false;
    logo->image = static_cast<uint8_t *>(platform::memory_allocate(kLogoImageSize));
    if (!logo->image) {
        platform::file_close(file);
        return false;
    }
    size_t length = std::min<size_t>(platform::file_length(file), kLogoFileLimit);
    logo->contents = static_cast<uint8_t *>(platform::memory_allocate(length));
    if (!logo->contents) {
        platform::memory_release(logo->image);
        platform::file_close(file);
        return false;
    }
    read_whole_file(file, logo->contents, length);
    platform::file_close(file);
    decode_logo(logo->contents, length, logo->image, kLogoImageSize);
    return true;
}

void write_title(int16_t title_row) {
    for (int16_t i = 0; i < int16_t(std::size(kTitleLines)); ++i) {
        auto column = int16_t((kScreenColumns - int16_t(std::strlen(kTitleLines[i]))) / 2);
        platform::display_set_text_position(int16_t(title_row + i), column);
        platform::display_out_text(kTitleLines[i]);
    }
}

// Ten seconds or a key, which is read and dropped; a key after the time stays unread.
void wait_for_key_or_time() {
    uint32_t start = platform::clock_seconds();
    while (platform::clock_seconds() - start < kWaitSeconds) {
        if (platform::key_waiting()) {
            platform::key_read();
            return;
        }
    }
}

}  // namespace

const LogoChoice *find_logo(int16_t adapter) {
    for (const LogoChoice &choice : kLogoTable) {
        if (choice.adapter == adapter) return &choice;
    }
    return nullptr;
}

void show_logo_screen(int16_t adapter) {
    const LogoChoice *logo = find_logo(adapter);
    if (!logo) return;
    set_logo_mode(logo->mode);
    platform::DisplayConfig config;
    platform::display_get_config(&config);
    platform::display_set_text_window(1, 1, int16_t(config.textrows - 1),
                                      int16_t(config.textcols - 1));
    auto title_row = int16_t(config.textrows * 6 / 7);
    if (adapter == platform::kAdapterEga || adapter == platform::kAdapterVga) set_logo_palette();

    LogoBuffers buffers;
    if (!load_logo(logo->file, &buffers)) return;
    platform::display_set_active_page(0);
    platform::display_put_image(0, 0, buffers.image, kLogoImageSize, platform::kPutReplace);
    platform::display_set_text_color(kTitleColour);
    platform::display_set_bk_color(kBackground);
    write_title(title_row);
    platform::memory_release(buffers.image);
    platform::memory_release(buffers.contents);
    wait_for_key_or_time();
}

}  // namespace launcher
