# SPDX-License-Identifier: MIT
# Sourced by the terminal tests: a private folder, a tmux server of its own in it, a shell
# session "t" of 80x25 started with `start_shell TERM`, and the helpers the tests share.
work=$(mktemp -d)
socket=$work/tmux.socket
tm() { tmux -S "$socket" -f /dev/null "$@"; }
# The shell may still be exiting when the server is gone, so the folder is removed again
# until it stays removed.
cleanup() {
    tm kill-server 2>/dev/null || true
    for _ in $(seq 50); do
        rm -rf "$work" 2>/dev/null && [ ! -e "$work" ] && return 0
        sleep 0.1
    done
    rm -rf "$work"
}
trap cleanup EXIT

screen() { tm capture-pane -p -t t; }
fail() { echo "FAIL: $*"; echo "--- screen:"; screen || true; exit 1; }
pane() { tm display -p -t t "$1"; }
# A clean shell with no history file, in the private folder.
start_shell() {  # TERM
    tm new-session -d -s t -x 80 -y 25 -c "$work" \
        "env -i PATH=/usr/bin:/bin TERM=$1 HOME=$work HISTFILE= PS1='$ ' bash --norc --noprofile"
}
