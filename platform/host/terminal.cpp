// SPDX-License-Identifier: MIT
#include "platform/host/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

constexpr char kEnterAlternate[] = "\x1b[?1049h\x1b[2J\x1b[H";
constexpr char kLeaveAlternate[] = "\x1b[?1049l";
constexpr char kCursorDefault[] = "\x1b[0 q\x1b[?25h";

// The sequence of each CursorStyle, in the enum's order.
constexpr const char *kCursorSequences[] = {kCursorDefault, "\x1b[?25l", "\x1b[?25h\x1b[4 q",
                                            "\x1b[?25h\x1b[2 q"};

// What this program changed on the terminal. Read and written by the signal handlers,
// hence volatile sig_atomic_t.
struct Changes {
    volatile sig_atomic_t alternate = 0;  // the alternate screen is shown
    volatile sig_atomic_t cursor = 0;     // a CursorStyle other than terminal_default
    volatile sig_atomic_t input = 0;      // keys are read raw
};
Changes changes;
volatile sig_atomic_t taken_again = 0;  // the screen was taken again after a stop
termios saved_input;
termios raw_input;

// Terminal families (names in TERM) that show colour.
constexpr const char *kColourTerminals[] = {"color", "xterm", "screen",  "tmux",
                                            "linux", "rxvt",  "konsole", "alacritty",
                                            "kitty", "foot",  "vte",     "ansi"};

constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// Async-signal-safe: only write(2).
void put(const char *sequence) {
    ssize_t ignored = write(STDOUT_FILENO, sequence, std::strlen(sequence));
    (void)ignored;
}

// Async-signal-safe: write(2) and tcsetattr(3) only.
void restore_now() {
    if (changes.alternate) put(kLeaveAlternate);
    if (changes.cursor) put(kCursorDefault);
    if (changes.input) tcsetattr(STDIN_FILENO, TCSANOW, &saved_input);
    changes.alternate = 0;
    changes.cursor = 0;
    changes.input = 0;
}

// Async-signal-safe: keys raw again, from the settings the terminal has now (the user
// may have changed them while the program was stopped).
void take_input() {
    if (tcgetattr(STDIN_FILENO, &saved_input) != 0) return;
    raw_input = saved_input;
    raw_input.c_lflag &= ~tcflag_t(ICANON | ECHO);  // signals (Ctrl-C, Ctrl-Z) still work
    raw_input.c_cc[VMIN] = 1;
    raw_input.c_cc[VTIME] = 0;
    changes.input = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw_input);
}

// Async-signal-safe: takes again what `taken` held before a stop.
void take_again(int alternate, int cursor, int input) {
    if (input) take_input();
    if (alternate) {
        put(kEnterAlternate);
        changes.alternate = 1;
        taken_again = 1;  // the picture is drawn again at the next chance
    }
    if (cursor) {
        put(kCursorSequences[cursor]);
        changes.cursor = cursor;
    }
}

void on_ending_signal(int signal_number) {
    restore_now();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void on_stop(int signal_number);

void catch_stop() {
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &action, nullptr);
}

// Ctrl-Z: the terminal goes back as the user had it, then the program stops; when it is
// continued, it takes the screen and its modes again.
void on_stop(int /*signal_number*/) {
    int saved_errno = errno;
    int alternate = changes.alternate, cursor = changes.cursor, input = changes.input;
    restore_now();
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    std::raise(SIGTSTP);  // stops here until continued
    catch_stop();
    take_again(alternate, cursor, input);
    errno = saved_errno;
}

// Continued after a stop that could not be caught (SIGSTOP): the shell may have set the
// terminal back meanwhile and written over the screen.
void on_continue(int /*signal_number*/) {
    if (changes.input) tcsetattr(STDIN_FILENO, TCSANOW, &raw_input);
    if (changes.alternate) taken_again = 1;
    if (changes.cursor) put(kCursorSequences[changes.cursor]);
}

void catch_signal(int signal_number, void (*handler)(int)) {
    struct sigaction previous {};
    sigaction(signal_number, nullptr, &previous);
    // A signal that the caller ignores (nohup, background jobs) stays ignored.
    if (previous.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

// Before the first change: arrange for the terminal to come back on every way out, and
// across a stop.
void guard_terminal() {
    static bool guarded = false;
    if (guarded) return;
    guarded = true;
    std::atexit(terminal_restore);
    for (int signal_number : kEndingSignals)
        catch_signal(signal_number, on_ending_signal);
    catch_signal(SIGTSTP, on_stop);
    catch_signal(SIGCONT, on_continue);
}

// Text written through stdio must reach the terminal before an escape sequence.
void send(const char *sequence) {
    std::fflush(stdout);
    put(sequence);
}

bool output_is_terminal() {
    return isatty(STDOUT_FILENO) == 1;
}

bool name_has(const char *name, const char *part) {
    return std::strstr(name, part) != nullptr;
}

// Keeps Ctrl-Z from stopping the program in the middle of a sequence, which would leave
// the terminal reading the restore as part of it.
class StopsHeld {
   public:
    StopsHeld() {
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTSTP);
        sigprocmask(SIG_BLOCK, &stop, &previous_);
    }
    ~StopsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    StopsHeld(const StopsHeld &) = delete;
    StopsHeld &operator=(const StopsHeld &) = delete;

   private:
    sigset_t previous_;
};

}  // namespace

bool terminal_shows_colour() {
    if (!output_is_terminal()) return false;
    const char *term = std::getenv("TERM");
    if (!term || !*term || std::strcmp(term, "dumb") == 0) return false;
    if (std::getenv("COLORTERM")) return true;
    for (const char *family : kColourTerminals) {
        if (name_has(term, family)) return true;
    }
    return false;
}

void terminal_enter_graphics() {
    if (changes.alternate || !output_is_terminal()) return;
    guard_terminal();
    {
        StopsHeld held;
        send(kEnterAlternate);
        changes.alternate = 1;
    }
    terminal_set_cursor(CursorStyle::hidden);
}

void terminal_leave_graphics() {
    if (!changes.alternate) return;
    StopsHeld held;
    send(kLeaveAlternate);
    changes.alternate = 0;
}

void terminal_set_cursor(CursorStyle style) {
    if (!output_is_terminal()) return;
    if (style != CursorStyle::terminal_default) guard_terminal();
    StopsHeld held;
    if (style == CursorStyle::terminal_default) {
        if (changes.cursor) send(kCursorDefault);
        changes.cursor = 0;
        return;
    }
    changes.cursor = int(style);
    send(kCursorSequences[int(style)]);
}

void terminal_read_keys_raw() {
    if (changes.input || isatty(STDIN_FILENO) != 1) return;
    guard_terminal();
    StopsHeld held;
    take_input();
}

void terminal_restore_input() {
    StopsHeld held;
    if (changes.input) tcsetattr(STDIN_FILENO, TCSANOW, &saved_input);
    changes.input = 0;
}

bool terminal_in_graphics() {
    return changes.alternate;
}

bool terminal_screen_taken_again() {
    bool again = taken_again;
    taken_again = 0;
    return again;
}

bool terminal_size(TerminalSize *size) {
    winsize window{};
    if (!output_is_terminal() || ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) != 0) return false;
    if (window.ws_col == 0 || window.ws_row == 0) return false;
    *size = {window.ws_col, window.ws_row, window.ws_xpixel / window.ws_col,
             window.ws_ypixel / window.ws_row};
    return true;
}

void terminal_write(const std::string &bytes) {
    std::fflush(stdout);
    StopsHeld held;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the terminal has gone; nothing more to show
        done += size_t(n);
    }
}

std::string &terminal_typed_ahead() {
    static std::string keys;
    return keys;
}

void terminal_restore() {
    std::fflush(stdout);
    StopsHeld held;
    restore_now();
}

}  // namespace platform
