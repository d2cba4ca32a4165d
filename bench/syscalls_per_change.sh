#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# System calls of our store's write mix (1000 deletes and 1000 inserts on a page file of
# 6000 records of 1 KiB) and of its compaction, counted by strace, durable (as files open by
# default) and without syncs (ISAM_NO_SYNC):
#   calls per change  the mix's calls less those of opening and closing the file alone,
#                     over the 2000 changes
#   syncs             the fsync and fdatasync calls of one run
#   syncs per change  the mix's syncs less those of opening and closing, over the 2000
#                     changes (a change syncs nothing: the first change of a clean file
#                     syncs its dirty mark, and each flush or close of a changed file its
#                     checkpoint)
# Usage: bench/syscalls_per_change.sh path/to/write_mix
set -euo pipefail
write_mix=$(realpath "$1")
command -v strace >/dev/null || { echo "strace is needed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$write_mix" --no-sync prepare
cp pages.dat built.dat
cp pages.idx built.idx
"$write_mix" --no-sync thin
cp pages.dat thinned.dat
cp pages.idx thinned.idx

# One run from a copy of the file as built or thinned: sets $calls and $syncs.
count() {
  local from=$1
  shift
  cp "$from.dat" pages.dat
  cp "$from.idx" pages.idx
  strace -f -c -U calls,name -o counts "$write_mix" "$@" >/dev/null
  calls=$(awk '$2 == "total" { print $1 }' counts)
  syncs=$(awk '$2 == "fsync" || $2 == "fdatasync" { n += $1 } END { print n + 0 }' counts)
}

row='%-8s %-40s %8s %6s %8s %16s %16s\n'
# shellcheck disable=SC2059
printf "$row" mode work calls syncs flushes "syncs per change" "calls per change"
for mode in durable no-sync; do
  flag=()
  [ "$mode" = no-sync ] && flag=(--no-sync)
  count built "${flag[@]}" open-close
  base_calls=$calls base_syncs=$syncs
  # shellcheck disable=SC2059
  printf "$row" "$mode" "open, close" "$calls" "$syncs" - - -
  for mix in "mix 1" "mix-flushed 20"; do
    read -r what flushes <<<"$mix"
    count built "${flag[@]}" "$what"
    name="1000 deletes, 1000 inserts, close"
    [ "$what" = mix-flushed ] && name="the same, flushed every 100 changes"
    per_sync=$(awk -v s="$syncs" -v b="$base_syncs" 'BEGIN { printf "%.3f", (s - b) / 2000 }')
    per_change=$(awk -v c="$calls" -v b="$base_calls" 'BEGIN { printf "%.3f", (c - b) / 2000 }')
    # shellcheck disable=SC2059
    printf "$row" "$mode" "$name" "$calls" "$syncs" "$flushes" "$per_sync" "$per_change"
  done
  count thinned "${flag[@]}" compact
  # shellcheck disable=SC2059
  printf "$row" "$mode" "compaction after deleting a third" "$calls" "$syncs" - - -
done
