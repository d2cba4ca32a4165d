// SPDX-License-Identifier: MIT
#include "platform/host/terminal_query.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>

#include "platform/host/terminal.h"

namespace platform {
namespace {

// A 1 x 1 image query (a=q stores nothing), then the device attributes.
constexpr char kQueries[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c";
constexpr int kAnswerWaitMs = 400;

constexpr char kEsc = '\x1b';

// The end of the string command (ESC _ ... ESC \) that starts at `at`, or npos.
size_t string_command_end(const std::string &answer, size_t at) {
    size_t end = answer.find("\x1b\\", at + 2);
    return end == std::string::npos ? end : end + 2;
}

// The end of the control sequence (ESC [ parameters final) that starts at `at`, or npos.
size_t control_sequence_end(const std::string &answer, size_t at) {
    for (size_t i = at + 2; i < answer.size(); ++i) {
        if (answer[i] >= 0x40 && answer[i] <= 0x7E) return i + 1;
    }
    return std::string::npos;
}

// "ESC [ ? 62 ; 4 ; 22 c": the parameters between "?" and "c".
bool attributes_list_sixel(const std::string &sequence) {
    std::string parameters(1, ';');
    parameters.append(sequence, 3, sequence.size() - 4).push_back(';');
    return parameters.find(";4;") != std::string::npos;
}

bool is_attributes(const std::string &sequence) {
    return sequence.size() >= 4 && sequence[2] == '?' && sequence.back() == 'c';
}

bool input_waiting() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, 0) == 1;
}

// The terminal's answers, read byte by byte up to the end of the device attributes (or
// for a short while when they do not come), so that nothing typed after them is read.
std::string read_answers() {
    std::string answer;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
    while (!graphics_report_complete(answer)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (left.count() <= 0 || poll(&input, 1, int(left.count())) != 1) break;
        char byte = 0;
        if (read(STDIN_FILENO, &byte, 1) != 1) break;
        answer.push_back(byte);
    }
    return answer;
}

// Keys typed while the terminal answered go back into the terminal's input, as if typed
// now. Where the system refuses that, the keyboard gives them out before any other.
void give_back(const std::string &typed) {
    for (size_t i = 0; i < typed.size(); ++i) {
        if (ioctl(STDIN_FILENO, TIOCSTI, &typed[i]) != 0) {
            terminal_typed_ahead() += typed.substr(i);
            return;
        }
    }
}

}  // namespace

GraphicsReport parse_graphics_report(const std::string &answer, std::string *typed) {
    GraphicsReport report;
    for (size_t at = 0; at < answer.size();) {
        bool command = answer.compare(at, 3, "\x1b_G") == 0;
        bool sequence = answer.compare(at, 2, "\x1b[") == 0;
        size_t end = command    ? string_command_end(answer, at)
                     : sequence ? control_sequence_end(answer, at)
                                : std::string::npos;
        if (end == std::string::npos) {
            if (typed) *typed += answer[at];
            ++at;
            continue;
        }
        std::string part = answer.substr(at, end - at);
        if (command && part.find(";OK") != std::string::npos) report.kitty = true;
        if (sequence && is_attributes(part)) {
            report.answered = true;
            report.sixel = attributes_list_sixel(part);
            if (typed) *typed += answer.substr(end);  // after the last answer: keys
            return report;
        }
        if (sequence && !is_attributes(part) && typed) *typed += part;
        at = end;
    }
    return report;
}

bool graphics_report_complete(const std::string &answer) {
    for (size_t at = answer.find(kEsc); at != std::string::npos; at = answer.find(kEsc, at + 1)) {
        if (answer.compare(at, 3, "\x1b[?") != 0) continue;
        size_t end = control_sequence_end(answer, at);
        if (end != std::string::npos && answer[end - 1] == 'c') return true;
    }
    return false;
}

GraphicsReport terminal_ask_graphics() {
    if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) return {};
    terminal_read_keys_raw();
    // Keys typed already would be read together with the answers: they stay where they
    // are, and the terminal's name alone tells what it shows.
    if (input_waiting()) return {};
    terminal_write(kQueries);
    std::string answer = read_answers();
    std::string typed;
    GraphicsReport report = parse_graphics_report(answer, &typed);
    give_back(typed);
    return report;
}

}  // namespace platform
