#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELMA_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target isam_bench
build/release/bench/isam_bench "$@"
