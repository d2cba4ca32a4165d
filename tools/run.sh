#!/usr/bin/env bash
# Builds everything and runs the main job in a scratch folder: writes a sample page file
# and lists it with Folidex, by page key and by last access.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELMA_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
release="$OLDPWD/build/release"
"$release/tools/make_sample_pages"
"$release/folidex/Folidex"
"$release/folidex/Folidex" datesort
