#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them:
#   tools/bench.sh          the record file library alone (scan beside its limit)
#   tools/bench.sh peers    the same work on our files, SQLite and LMDB, side by side
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake --preset bench >/dev/null
cmake --build build/bench -j "$(nproc)"
case "${1:-isam}" in
  peers) shift; build/bench/bench/peers_bench "$@" ;;
  isam) [ $# -gt 0 ] && shift; build/bench/bench/isam_bench "$@" ;;
  *) build/bench/bench/isam_bench "$@" ;;
esac
