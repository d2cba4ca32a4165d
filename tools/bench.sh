#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them:
#   tools/bench.sh          the record file library alone (scan beside its limit)
#   tools/bench.sh peers    the same work on our files, SQLite and LMDB, side by side
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELMA_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
case "${1:-isam}" in
  peers) shift; build/release/bench/peers_bench "$@" ;;
  isam) [ $# -gt 0 ] && shift; build/release/bench/isam_bench "$@" ;;
  *) build/release/bench/isam_bench "$@" ;;
esac
