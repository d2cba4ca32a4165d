#!/usr/bin/env bash
# Runs the launcher with the demo's logos in a real terminal (tmux): the logo screen shows
# as a picture of coloured character cells, a key ends it at once, and the kernel then
# finds the terminal as it was.
# Usage: logo_terminal_test.sh LAUNCHER KERNEL_STUB DEMO_PRGDAT
set -euo pipefail
launcher=$(realpath "$1") kernel=$(realpath "$2") prgdat=$(realpath "$3")

work=$(mktemp -d)
socket=$work/tmux.socket
tm() { tmux -S "$socket" -f /dev/null "$@"; }
cleanup() { tm kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
cp "$kernel" "$work/kernel.exe"
cp -r "$prgdat" "$work/prgdat"

screen() { tm capture-pane -p -t t; }
fail() { echo "FAIL: $*"; echo "--- screen:"; screen || true; exit 1; }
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
pane() { tm display -p -t t "$1"; }
# The picture: many rows of the screen drawn with block and line characters.
picture_rows() { [ "$(screen | grep -c '[▀▄█▌▐▁▂▃▅▆▇▊▍▎]')" -ge 8 ]; }

tm new-session -d -s t -x 80 -y 25 -c "$work" \
    "env -i PATH=/usr/bin:/bin TERM=xterm-256color HOME=$work PS1='$ ' bash --norc --noprofile"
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
