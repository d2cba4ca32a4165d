#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the launcher with the demo's logos in a real terminal (tmux): the logo screen shows
# as a picture of coloured character cells; of the keys typed before the start or during
# the wait it takes exactly one, and the kernel reads the rest; Ctrl-Z gives the user's
# screen back and fg takes it again; input at its end does not end the wait.
# Usage: logo_terminal_test.sh LAUNCHER KERNEL_STUB DEMO_PRGDAT
set -euo pipefail
launcher=$(realpath "$1") kernel=$(realpath "$2") prgdat=$(realpath "$3")

source "$(dirname "$0")/tmux_session.sh"
cp "$kernel" "$work/kernel.exe"
cp -r "$prgdat" "$work/prgdat"

# Waits up to SECONDS (10 by default) for a command to succeed.
wait_until() {  # WHAT COMMAND...
    local what=$1; shift
    for _ in $(seq $((${limit:-10} * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    fail "$what"
}
# Text on the screen; callers look for what only the output holds, not the command line.
shows() { screen | grep -qF -- "$1"; }
shows_match() { screen | grep -q -- "$1"; }
pane_is() { [ "$(pane "$1")" = "$2" ]; }
# The picture: many rows of the screen drawn with block and line characters.
picture_rows() { [ "$(screen | grep -c '[▀▄█▌▐▁▂▃▅▆▇▊▍▎]')" -ge 8 ]; }
type_line() { tm send-keys -t t -l "$1"; tm send-keys -t t Enter; }
fresh_screen() {  # MARKER
    type_line "clear; echo $1-\$((1 + 1))"
    wait_until "the shell did not clear the screen" shows "$1-2"
}
expect_logo_screen() {  # WHEN
    wait_until "$1: no logo picture" picture_rows
    pane_is '#{alternate_on}' 1 || fail "$1: the logo screen is not on the alternate screen"
    pane_is '#{cursor_flag}' 0 || fail "$1: the cursor shows on the logo screen"
}
expect_users_screen() {  # WHEN
    pane_is '#{alternate_on}' 0 || fail "$1: the user's screen is not back"
    pane_is '#{cursor_flag}' 1 || fail "$1: the cursor is not visible"
}
stub="KERNEL_STUB_WAIT=1 $launcher"

start_shell xterm-256color
wait_until "no prompt" shows '$'
type_line "stty -g > before.stty"

# Keys typed during the wait: the first ends it, the others reach the kernel.
fresh_screen during-the-wait
type_line "KERNEL_STUB_EXIT=7 $stub; echo launcher-exit=\$?"
expect_logo_screen "during the wait"
tm send-keys -t t -l kxy
wait_until "the key did not end the logo screen" shows 'kernel running'
expect_users_screen "kernel running"
type_line z
wait_until "the kernel did not read the keys typed after the first" shows 'kernel read [xyz]'
wait_until "the kernel's exit code did not come back" shows 'launcher-exit=7'

# Keys typed before the start: the launcher takes the first, the kernel the others.
fresh_screen before-the-start
type_line "sleep 1; KERNEL_STUB_EXIT=8 $stub; echo launcher-exit=\$?"
sleep 0.3
tm send-keys -t t -l abc
wait_until "the keys typed ahead did not end the logo screen" shows 'kernel running'
tm send-keys -t t Enter
wait_until "the kernel did not read the keys typed ahead" shows 'kernel read [bc]'
wait_until "the kernel's exit code did not come back" shows 'launcher-exit=8'

# Ctrl-Z gives the terminal back as it was; fg takes it again, and a key still ends the
# wait (had the launcher not taken the key, the kernel would read it).
fresh_screen suspended
type_line "KERNEL_STUB_EXIT=9 $stub"
expect_logo_screen "before the stop"
tm send-keys -t t C-z
wait_until "Ctrl-Z did not stop the launcher" shows 'Stopped'
expect_users_screen "stopped"
type_line "stty -g > stopped.stty; echo saved-\$((1 + 1))"
wait_until "the shell did not run" shows 'saved-2'
cmp -s "$work/before.stty" "$work/stopped.stty" || fail "stopped: terminal settings differ"
type_line fg
expect_logo_screen "after fg"
tm send-keys -t t -l k
wait_until "the key after fg did not end the logo screen" shows 'kernel running'
expect_users_screen "kernel running after fg"
type_line after-fg
wait_until "the key after fg was not taken" shows 'kernel read [after-fg]'
type_line "echo launcher-exit=\$?"
wait_until "the kernel's exit code did not come back" shows 'launcher-exit=9'

# Standard input at its end is no key: the full wait (9 to 10 s on a whole-second clock).
fresh_screen at-the-end
type_line "s=\$(date +%s%N); KERNEL_STUB_EXIT=5 $launcher </dev/null; r=\$?;\
 echo waited-ms=\$(( (\$(date +%s%N) - s) / 1000000 )) exit=\$r"
expect_logo_screen "input at its end"
limit=15 wait_until "the launcher did not end with the kernel's exit code" \
    shows_match 'waited-ms=[0-9][0-9]* exit=5'
waited=$(screen | sed -n 's/.*waited-ms=\([0-9]*\) exit=5.*/\1/p')
((waited >= 8500)) || fail "input at its end ended the wait after $waited ms"
echo "logo terminal test passed"
