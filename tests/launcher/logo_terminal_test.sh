#!/usr/bin/env bash
# Runs the launcher with the demo's logos in a real terminal (tmux): the logo screen shows
# as a picture of coloured character cells, a key ends it at once, and the kernel then
# finds the terminal as it was.
# Usage: logo_terminal_test.sh LAUNCHER KERNEL_STUB DEMO_PRGDAT
set -euo pipefail
launcher=$(realpath "$1") kernel=$(realpath "$2") prgdat=$(realpath "$3")

source "$(dirname "$0")/tmux_session.sh"
cp "$kernel" "$work/kernel.exe"
cp -r "$prgdat" "$work/prgdat"

# Waits up to 10 s for a command to succeed.
wait_until() {  # WHAT COMMAND...
    local what=$1; shift
    for _ in $(seq 100); do
        "$@" && return 0
        sleep 0.1
    done
    fail "$what"
}
shows() { screen | grep -qF -- "$1"; }
# The picture: many rows of the screen drawn with block and line characters.
picture_rows() { [ "$(screen | grep -c '[▀▄█▌▐▁▂▃▅▆▇▊▍▎]')" -ge 8 ]; }

start_shell xterm-256color
wait_until "no prompt" shows '$'
tm send-keys -t t -l "KERNEL_STUB_WAIT=1 KERNEL_STUB_EXIT=7 $launcher; echo launcher-exit=\$?"
tm send-keys -t t Enter

wait_until "no logo picture" picture_rows
[ "$(pane '#{alternate_on}')" = 1 ] || fail "the logo screen is not on the alternate screen"
tm send-keys -t t -l k
wait_until "the key did not end the logo screen" shows 'kernel running'
[ "$(pane '#{alternate_on}')" = 0 ] || fail "the user's screen is not back"
[ "$(pane '#{cursor_flag}')" = 1 ] || fail "the cursor is not visible"
tm send-keys -t t -l done
tm send-keys -t t Enter
wait_until "the kernel's exit code did not come back" shows 'launcher-exit=7'
echo "logo terminal test passed"
