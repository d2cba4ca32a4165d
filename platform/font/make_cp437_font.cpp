// SPDX-License-Identifier: MIT
// Build step: turns console fonts in PSF form (gzip-compressed, with a Unicode table, as
// Debian's console-setup-linux ships them) into code page 437 bitmap fonts in C++ source.
//   make_cp437_font OUT.cpp NAME=FONT.psf.gz[,FALLBACK.psf.gz...]...
// Each NAME becomes `const uint8_t NAME[256 * height]`: for each byte of code page 437 the
// glyph of the character that byte shows, one byte per scan line, most significant bit
// leftmost. A character is taken from the first font that has it, under its own code
// point or one that names the same shape; a character that no font has gets the first
// font's replacement glyph (U+FFFD), and the build says which.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

struct PsfFont {
    int height = 0;
    std::vector<uint8_t> glyphs;               // glyph count x height bytes
    std::map<uint32_t, size_t> glyph_of_code;  // Unicode code point -> glyph number
};

std::vector<uint8_t> read_gzip(const std::string &path) {
    std::vector<uint8_t> bytes;
    gzFile in = gzopen(path.c_str(), "rb");
    if (!in) return bytes;
    uint8_t chunk[65536];
    int n;
    while ((n = gzread(in, chunk, sizeof chunk)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    gzclose(in);
    return bytes;
}

uint16_t word_at(const std::vector<uint8_t> &bytes, size_t at) {
    return uint16_t(bytes[at] | bytes[at + 1] << 8);
}

// PSF version 1: magic 36 04, mode (bit 0: 512 glyphs, bit 1: Unicode table), height;
// 8-pixel-wide glyphs; then per glyph 16-bit code points, FFFE starting sequences of
// combined characters (not used here) and FFFF ending the glyph's list.
bool parse_psf1(const std::vector<uint8_t> &bytes, PsfFont &font) {
    if (bytes.size() < 4 || bytes[0] != 0x36 || bytes[1] != 0x04) return false;
    size_t count = (bytes[2] & 1) ? 512 : 256;
    font.height = bytes[3];
    size_t table = 4 + count * size_t(font.height);
    if (!(bytes[2] & 2) || font.height == 0 || bytes.size() < table) return false;
    font.glyphs.assign(bytes.begin() + 4, bytes.begin() + long(table));
    size_t glyph = 0;
    bool in_sequence = false;
    for (size_t at = table; at + 1 < bytes.size() && glyph < count; at += 2) {
        uint16_t code = word_at(bytes, at);
        if (code == 0xFFFF) {
            ++glyph;
            in_sequence = false;
        } else if (code == 0xFFFE) {
            in_sequence = true;
        } else if (!in_sequence) {
            font.glyph_of_code.emplace(code, glyph);  // the first glyph for a code wins
        }
    }
    return true;
}

constexpr uint16_t kReplacement = 0xFFFD;

// Code points that fonts use for the same shape as code page 437's choice.
std::vector<uint16_t> same_shape(uint16_t code) {
    if (code == 0x25BA) return {code, 0x25B6};  // black right-pointing pointer / triangle
    if (code == 0x25C4) return {code, 0x25C0};  // black left-pointing pointer / triangle
    return {code};
}

// The glyph's lines for `code`, or nullptr when no font has it.
const uint8_t *find_glyph(std::span<const PsfFont> fonts, uint16_t code) {
    for (const PsfFont &font : fonts) {
        for (uint16_t candidate : same_shape(code)) {
            auto found = font.glyph_of_code.find(candidate);
            if (found != font.glyph_of_code.end())
                return &font.glyphs[found->second * size_t(font.height)];
        }
    }
    return nullptr;
}

bool write_font(std::ofstream &out, const std::string &name, const std::vector<PsfFont> &fonts) {
    int height = fonts[0].height;
    const std::vector<uint8_t> blank(size_t(height), 0);
    out << "extern const uint8_t " << name << "[256 * " << height << "];\n";
    out << "const uint8_t " << name << "[256 * " << height << "] = {\n";
    for (int byte = 0; byte < 256; ++byte) {
        uint16_t code = platform::cp437_code_point(uint8_t(byte));
        const uint8_t *glyph = byte == 0 ? blank.data() : find_glyph(fonts, code);  // 0: nothing
        if (!glyph) {
            std::fprintf(stderr,
                         "make_cp437_font: %s: no font has U+%04X (byte %02X), shown as U+FFFD\n",
                         name.c_str(), code, byte);
            glyph = find_glyph(std::span(fonts).first(1), kReplacement);
            if (!glyph) return false;
        }
        out << "   ";
        for (int line = 0; line < height; ++line)
            out << " " << int(glyph[line]) << ",";
        out << "  // " << byte << "\n";
    }
    out << "};\n";
    return true;
}

// "A.psf.gz,B.psf.gz": the fonts, all of one height; false when one cannot be used.
bool read_fonts(const std::string &list, std::vector<PsfFont> &fonts) {
    for (size_t start = 0; start <= list.size();) {
        size_t end = std::min(list.find(',', start), list.size());
        std::string path = list.substr(start, end - start);
        PsfFont font;
        if (!parse_psf1(read_gzip(path), font) ||
            (!fonts.empty() && font.height != fonts[0].height)) {
            std::fprintf(
                stderr,
                "make_cp437_font: %s is no PSF font with a Unicode table of the same height\n",
                path.c_str());
            return false;
        }
        fonts.push_back(std::move(font));
        start = end + 1;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_cp437_font OUT.cpp NAME=FONT.psf.gz...\n");
        return 2;
    }
    // Written beside the target and renamed at the end, so a failed run leaves no output.
    std::string target = argv[1];
    std::ofstream out(target + ".part");
    out << "// Generated at build time by make_cp437_font from console fonts. Do not edit.\n"
           "#include <cstdint>\n\nnamespace platform {\n\n";
    for (int i = 2; i < argc; ++i) {
        std::string argument = argv[i];
        size_t equals = argument.find('=');
        std::string name = argument.substr(0, equals);
        std::string paths = equals == std::string::npos ? "" : argument.substr(equals + 1);
        std::vector<PsfFont> fonts;
        if (!read_fonts(paths, fonts)) return 1;
        out << "// " << paths << "\n";
        if (!write_font(out, name, fonts)) return 1;
        out << "\n";
    }
    out << "}  // namespace platform\n";
    out.close();
    if (!out || std::rename((target + ".part").c_str(), target.c_str()) != 0) return 1;
    return 0;
}
