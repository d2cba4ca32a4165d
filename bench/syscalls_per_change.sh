#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# System calls per change of the write mix (1000 deletes and 1000 inserts on a page file of
# 6000 records of 1 KiB), counted by strace: the mix's calls less those of opening and
# closing the file alone, over the 2000 changes.
# Usage: bench/syscalls_per_change.sh path/to/write_mix
set -euo pipefail
write_mix=$(realpath "$1")
command -v strace >/dev/null || { echo "strace is needed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$write_mix" prepare
cp pages.dat pages.dat.orig
cp pages.idx pages.idx.orig

calls() {  # the system calls one run of the program makes
  cp pages.dat.orig pages.dat
  cp pages.idx.orig pages.idx
  strace -f -c -o counts "$write_mix" "$@" >/dev/null
  awk '$NF == "total" { print $(NF-2) }' counts
}

printf '%-28s %12s %12s %18s\n' "data file written with" "open+close" "mix" "calls per change"
base=$(calls open-close)
mix=$(calls mix)
per=$(awk -v b="$base" -v m="$mix" 'BEGIN { printf "%.3f", (m - b) / 2000 }')
printf '%-28s %12s %12s %18s\n' "write calls" "$base" "$mix" "$per"
