#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmarks in release mode and runs them:
#   scripts/bench.sh          the record file library alone (scan beside its limit)
#   scripts/bench.sh peers    the same work on our files, SQLite and LMDB, side by side, durable
#                             and without syncs, then the system calls and syncs of our write
#                             mix and compaction in both modes
#   scripts/bench.sh syscalls the system calls and syncs alone
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset bench >/dev/null
cmake --build build/bench -j "$(nproc)"
case "${1:-isam}" in
  peers)
    shift
    build/bench/bench/peers_bench "$@"
    bench/syscalls_per_change.sh build/bench/bench/write_mix
    ;;
  syscalls) bench/syscalls_per_change.sh build/bench/bench/write_mix ;;
  isam) [ $# -gt 0 ] && shift; build/bench/bench/isam_bench "$@" ;;
  *) build/bench/bench/isam_bench "$@" ;;
esac
