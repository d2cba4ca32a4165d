// SPDX-License-Identifier: MIT
// The last lines of what another program wrote (the DOS machine's messages), kept in a
// small, fixed room however much it writes, and cleaned for quoting in a message.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class OutputTail {
   public:
    static constexpr size_t kLinesKept = 3;
    // A longer line is cut there: a message quotes it, it does not archive it.
    static constexpr size_t kLineLength = 200;

    // Takes the next bytes written, in pieces as they come: a line or an escape sequence
    // may run over from one piece to the next.
    void add(std::string_view bytes);

    // The last kLinesKept lines that hold more than blanks, oldest first, the unfinished
    // last one included: without terminal escape sequences and control characters (a tab
    // is a blank), and without blanks at their ends. A carriage return ends a line too.
    std::vector<std::string> lines() const;

   private:
    enum class Escape { none, started, control, text, designation };

    void take(char c);
    void end_line();

    std::deque<std::string> lines_;
    std::string current_;
    Escape escape_ = Escape::none;
};

}  // namespace platform
