#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything and runs every test: once in a normal build and once under
# AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors in both; uses the
# normal build as an outside program would (install, pkg-config, CMake package, Debian
# packages, manual pages); builds the library alone, as a program that needs nothing else
# of the project would; then runs the fuzz targets briefly.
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
# The library alone builds and links without the programs' platform layer.
cmake --preset library >/dev/null
cmake --build build/library -j "$jobs"
if ninja -C build/library -t targets all | grep -q '^platform/'; then
  echo "the library's build holds a target of platform/" >&2
  exit 1
fi
# Then every fuzz target for a short bounded time (scripts/fuzz.sh SECONDS runs them longer).
scripts/fuzz.sh
echo "all tests passed"
