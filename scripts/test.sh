#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything and runs every test: once in a normal build and once under
# AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors in both; uses the
# normal build as an outside program would (install, pkg-config, CMake package, Debian
# packages, manual pages); then runs the fuzz targets briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

# The builds are the presets of CMakePresets.json, each in build/<preset>.
jobs=$(nproc)
run() {
  local preset=$1
  cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" -j "$jobs"
  ctest --test-dir "build/$preset" --output-on-failure -j "$jobs" --timeout 600
}
run test
scripts/consumer_test.sh build/test
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run sanitize
# Then every fuzz target for a short bounded time (scripts/fuzz.sh SECONDS runs them longer).
scripts/fuzz.sh
echo "all tests passed"
