// SPDX-License-Identifier: MIT
// The logo and title screen shown between the memory check and the hand-over.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/display.h"

namespace launcher {

// Size of the decoded logo image's buffer: a full-screen image of each logo mode fits.
inline constexpr size_t kLogoImageSize = 160000;

// The most of a logo file that is read: pairs of count 1 fill the image buffer with this
// many bytes. Only pairs of count 0 (which add nothing) could lie beyond, so a longer file
// is read only this far.
inline constexpr size_t kLogoFileLimit = 2 * kLogoImageSize;

// Text row counts tried with the logo mode, in this order.
inline constexpr std::array<int16_t, 5> kRowCounts = {25, 30, 43, 50, 60};

// Colours of palette entries 0 to 15 on EGA and VGA: 6-bit red in bits 0-7, green in
// bits 8-15, blue in bits 16-23.
inline constexpr std::array<uint32_t, 16> kLogoPalette = {
    0x000000, 0x151515, 0x151515, 0x151515, 0x151515, 0x151515, 0x151515, 0x151515,
    0x151515, 0x15153F, 0x002030, 0x002030, 0x151515, 0x151515, 0x2A2A2A, 0x3F3F3F,
};

// An adapter that has a logo: the mode set for it, its logo file (a DOS name), and the
// short name by which logotool knows the adapter.
struct LogoChoice {
    int16_t adapter;
    int16_t mode;
    const char *file;
    const char *name;
};

inline constexpr LogoChoice kLogoTable[] = {
    {platform::kAdapterEga, platform::kModeEgaGraphics, "prgdat\\logo.ega", "ega"},
    {platform::kAdapterVga, platform::kModeVgaGraphics, "prgdat\\logo.vga", "vga"},
    {platform::kAdapterHercules, platform::kModeHercules, "prgdat\\logo.hgc", "hgc"},
};

// The table's entry for `adapter`; nullptr for an adapter without a logo.
const LogoChoice *find_logo(int16_t adapter);

// Decodes the run-length coded logo file (`length` bytes of value and count pairs) into
// `image` from its start. Writing stops at `image_size` bytes; whatever the pairs do not
// reach is left as it was.
void decode_logo(const uint8_t *file, size_t length, uint8_t *image, size_t image_size);

// Shows the logo for `adapter` (a display adapter code) with the title lines and waits
// ten seconds or until a key is pressed. Never ends the program; gives up silently on any
// failure and leaves the display in whatever mode it set, for the launcher to restore.
void show_logo_screen(int16_t adapter);

}  // namespace launcher
