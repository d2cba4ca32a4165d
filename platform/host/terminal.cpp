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

constexpr char ENTER_ALTERNATE[] = "\x1b[?1049h\x1b[2J\x1b[H";
constexpr char LEAVE_ALTERNATE[] = "\x1b[?1049l";
constexpr char CURSOR_DEFAULT[] = "\x1b[0 q\x1b[?25h";
constexpr char CURSOR_HIDDEN[] = "\x1b[?25l";
constexpr char CURSOR_UNDERLINE[] = "\x1b[?25h\x1b[4 q";
constexpr char CURSOR_BLOCK[] = "\x1b[?25h\x1b[2 q";

// Read from the signal handler, hence volatile sig_atomic_t.
volatile sig_atomic_t in_alternate = 0;
volatile sig_atomic_t cursor_changed = 0;
volatile sig_atomic_t input_changed = 0;
termios saved_input;

// Terminal families (names in TERM) that show colour.
constexpr const char *COLOUR_TERMINALS[] = {"color", "xterm", "screen",  "tmux",
                                            "linux", "rxvt",  "konsole", "alacritty",
                                            "kitty", "foot",  "vte",     "ansi"};

constexpr int ENDING_SIGNALS[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// Async-signal-safe: only write(2).
void put(const char *sequence) {
    ssize_t ignored = write(STDOUT_FILENO, sequence, std::strlen(sequence));
    (void)ignored;
}

// Async-signal-safe: write(2) and tcsetattr(3) only.
void restore_now() {
    if (in_alternate) put(LEAVE_ALTERNATE);
    if (cursor_changed) put(CURSOR_DEFAULT);
    if (input_changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved_input);
    in_alternate = 0;
    cursor_changed = 0;
    input_changed = 0;
}

void on_ending_signal(int signal_number) {
    restore_now();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// Before the first change: arrange for the terminal to come back on every way out.
void guard_terminal() {
    static bool guarded = false;
    if (guarded) return;
    guarded = true;
    std::atexit(terminal_restore);
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    for (int signal_number : ENDING_SIGNALS) {
        struct sigaction previous {};
        sigaction(signal_number, nullptr, &previous);
        // A signal that the caller ignores (nohup, background jobs) stays ignored.
        if (previous.sa_handler != SIG_IGN) sigaction(signal_number, &action, nullptr);
    }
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

}  // namespace

bool terminal_shows_colour() {
    if (!output_is_terminal()) return false;
    const char *term = std::getenv("TERM");
    if (!term || !*term || std::strcmp(term, "dumb") == 0) return false;
    if (std::getenv("COLORTERM")) return true;
    for (const char *family : COLOUR_TERMINALS) {
        if (name_has(term, family)) return true;
    }
    return false;
}

void terminal_enter_graphics() {
    if (in_alternate || !output_is_terminal()) return;
    guard_terminal();
    send(ENTER_ALTERNATE);
    in_alternate = 1;
    terminal_set_cursor(CursorStyle::hidden);
}

void terminal_leave_graphics() {
    if (!in_alternate) return;
    send(LEAVE_ALTERNATE);
    in_alternate = 0;
}

void terminal_set_cursor(CursorStyle style) {
    if (!output_is_terminal()) return;
    if (style == CursorStyle::terminal_default) {
        if (cursor_changed) send(CURSOR_DEFAULT);
        cursor_changed = 0;
        return;
    }
    guard_terminal();
    cursor_changed = 1;
    if (style == CursorStyle::hidden) send(CURSOR_HIDDEN);
    if (style == CursorStyle::underline) send(CURSOR_UNDERLINE);
    if (style == CursorStyle::block) send(CURSOR_BLOCK);
}

void terminal_read_keys_raw() {
    if (input_changed || isatty(STDIN_FILENO) != 1) return;
    if (tcgetattr(STDIN_FILENO, &saved_input) != 0) return;
    guard_terminal();
    termios raw = saved_input;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);  // signals (Ctrl-C) still work
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    input_changed = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

void terminal_restore_input() {
    if (input_changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved_input);
    input_changed = 0;
}

bool terminal_in_graphics() {
    return in_alternate;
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
    restore_now();
}

}  // namespace platform
