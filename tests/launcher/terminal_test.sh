#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the launcher and the host display in a real terminal (tmux, which needs no TTY of
# its own) and checks that the terminal comes back as it was: the screen's contents, the
# cursor's visibility and the input mode (echo, line editing).
# Usage: terminal_test.sh LAUNCHER KERNEL_STUB TERMINAL_PROBE
set -euo pipefail
launcher=$(realpath "$1") kernel=$(realpath "$2") probe=$(realpath "$3")

source "$(dirname "$0")/tmux_session.sh"
cp "$kernel" "$work/kernel.exe"

# Waits up to 10 s for text on the visible screen.
wait_for() {
    for _ in $(seq 100); do
        screen | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    fail "no '$1' on the screen"
}
type_line() { tm send-keys -t t -l "$1"; tm send-keys -t t Enter; }
expect_pane() {  # FORMAT VALUE WHAT
    local actual
    actual=$(pane "$1")
    [ "$actual" = "$2" ] || fail "$3: $1 is $actual, not $2"
}
expect_as_before() {  # WHAT
    wait_for "MARKER-2"
    expect_pane '#{alternate_on}' 0 "$1: the user's screen is shown"
    expect_pane '#{cursor_flag}' 1 "$1: the cursor is visible"
}
same_settings() {  # FILE WHAT
    cmp -s "$work/before.stty" "$1" || fail "$2: terminal settings differ"
}

start_shell screen
wait_for '$'
type_line 'echo MARKER-$((1 + 1)); stty -g > before.stty'
wait_for MARKER-2

# The launcher hands over to the kernel with the terminal as it found it.
type_line "KERNEL_STUB_WAIT=1 KERNEL_STUB_STTY=$work/kernel.stty KERNEL_STUB_EXIT=7 $launcher x; echo launcher-exit=\$?"
wait_for 'kernel running'
expect_as_before "kernel running"
type_line 'echoed-while-kernel-runs'
wait_for 'launcher-exit=7'
screen | grep -qF 'echoed-while-kernel-runs' || fail "kernel's input is not echoed"
same_settings "$work/kernel.stty" "kernel running"

# A graphics mode, raw keys and a hidden cursor, then the launcher's restore.
type_line "$probe restore; echo probe-exit=\$?"
wait_for 'probe restored'
expect_as_before "after the restore"
type_line 'echoed-after-restore'
wait_for 'probe-exit=0'
screen | grep -qF 'echoed-after-restore' || fail "input after the restore is not echoed"

# Interrupted in a graphics mode, the terminal still comes back.
# (An interactive shell drops the rest of a command line after Ctrl-C, so the exit code
# is asked for afterwards.)
type_line "$probe interrupt"
wait_for 'probe in graphics'
expect_pane '#{alternate_on}' 1 "graphics mode uses the alternate screen"
tm send-keys -t t C-c
expect_as_before "after the interrupt"
type_line 'echo interrupted-$?; stty -g > after.stty'
wait_for 'interrupted-130'
same_settings "$work/after.stty" "after the interrupt"
echo "terminal test passed"
