// SPDX-License-Identifier: MIT
#include "platform/host/output_tail.h"

namespace platform {
namespace {

constexpr char kEscape = '\x1b';
constexpr char kBell = '\x07';

// A line cut at the most it may hold may end inside a character of UTF-8: that piece goes.
std::string without_cut_character(std::string line) {
    if (line.size() < OutputTail::kLineLength) return line;
    size_t start = line.size();
    while (start > 0 && (static_cast<unsigned char>(line[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0) return line;
    auto lead = static_cast<unsigned char>(line[start - 1]);
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (line.size() - (start - 1) < length) line.resize(start - 1);
    return line;
}

std::string without_blanks_at_ends(const std::string &text) {
    std::string line = without_cut_character(text);
    size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) return {};
    return line.substr(start, line.find_last_not_of(' ') - start + 1);
}

}  // namespace

void OutputTail::add(std::string_view bytes) {
    for (char c : bytes)
        take(c);
}

// Escape sequences of a terminal program: ESC [ ... final letter (a control sequence),
// ESC ] ... BEL or ESC (a text such as a window title), ESC ( and the like with their final
// character (a character set), ESC and one character otherwise.
void OutputTail::take(char c) {
    auto byte = static_cast<unsigned char>(c);
    switch (escape_) {
        case Escape::started:
            escape_ = c == '[' ? Escape::control : c == ']' ? Escape::text : Escape::none;
            if (byte >= 0x20 && byte <= 0x2F) escape_ = Escape::designation;
            return;
        case Escape::designation:
            if (byte >= 0x30 && byte <= 0x7E) escape_ = Escape::none;
            return;
        case Escape::control:
            if (byte >= 0x40 && byte <= 0x7E) escape_ = Escape::none;
            return;
        case Escape::text:
            if (c == kBell) escape_ = Escape::none;
            if (c == kEscape) escape_ = Escape::started;
            return;
        case Escape::none:
            break;
    }
    if (c == kEscape) {
        escape_ = Escape::started;
    } else if (c == '\n' || c == '\r') {
        end_line();
    } else if (c == '\t') {
        take(' ');
    } else if ((byte >= 0x20 && byte != 0x7F) && current_.size() < kLineLength) {
        current_ += c;
    }
}

void OutputTail::end_line() {
    std::string line = without_blanks_at_ends(current_);
    current_.clear();
    if (line.empty()) return;
    lines_.push_back(std::move(line));
    if (lines_.size() > kLinesKept) lines_.pop_front();
}

std::vector<std::string> OutputTail::lines() const {
    std::vector<std::string> all(lines_.begin(), lines_.end());
    std::string unfinished = without_blanks_at_ends(current_);
    if (!unfinished.empty()) all.push_back(unfinished);
    if (all.size() > kLinesKept) all.erase(all.begin(), all.end() - kLinesKept);
    return all;
}

}  // namespace platform
