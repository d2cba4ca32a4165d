// SPDX-License-Identifier: MIT
#include "tools/isamtool/base64.h"

#include <algorithm>

namespace isamtool {
namespace {

// Turns bytes into padded base64 text and back, three bytes to four characters at a time, through
// a 24-bit group. Encoding indexes this string; decoding goes through sextet, whose ranges must
// stay in step with its order. A wrong length or character makes the whole decode return nothing,
// not a partial result.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string base64_encode(const std::vector<uint8_t> &bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = uint32_t{bytes[i]} << 16;
        if (n > 1) group |= uint32_t{bytes[i + 1]} << 8;
        if (n > 2) group |= bytes[i + 2];
        // n bytes fill n + 1 characters and '=' the rest: the single byte 0x4D gives sextets 19
        // and 16, so "TQ==".
        for (size_t j = 0; j < 4; ++j)
            out += j <= n ? kAlphabet[(group >> (18 - 6 * j)) & 63] : '=';
    }
    return out;
}

std::optional<std::vector<uint8_t>> base64_decode(const std::string &text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        size_t pad = 0;
        // Padding counts only at the end of the last group, two at most; an '=' elsewhere reaches
        // sextet and is refused.
        while (last && pad < 2 && text[i + 3 - pad] == '=')
            ++pad;
        uint32_t group = 0;
        for (size_t j = 0; j < 4; ++j) {
            int v = j < 4 - pad ? sextet(text[i + j]) : 0;
            if (v < 0) return std::nullopt;
            group = (group << 6) | static_cast<uint32_t>(v);
        }
        for (size_t j = 0; j < 3 - pad; ++j)
            out.push_back(static_cast<uint8_t>(group >> (16 - 8 * j)));
    }
    return out;
}

}  // namespace isamtool
