#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything and runs the main job in a scratch folder: writes a sample page file
# and lists it with Folidex, by page key and by last access; then renders the bundled
# sample logo screen (demo/prgdat) into PNG pictures.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build build/release -j "$(nproc)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$PWD
cd "$scratch"
release="$root/build/release"
"$release/tools/make_sample_pages"
"$release/folidex/Folidex"
"$release/folidex/Folidex" datesort

# The launcher's logo screen for each adapter, as pictures of the emulated screen.
for adapter in ega vga hgc; do
  picture="$release/logo-$adapter.png"
  "$release/tools/logotool/logotool" render "$adapter" "$root/demo/prgdat/logo.$adapter" "$picture"
  echo "logo screen ($adapter): $picture"
done
