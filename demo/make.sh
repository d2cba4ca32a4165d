#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Redraws the sample emblem (emblem-*.png) and encodes it into the demo's logo files
# (prgdat/logo.ega, .vga, .hgc) with logotool. Usage: demo/make.sh [BUILD_DIR]
set -euo pipefail
build=$(realpath "${1:-$(dirname "$0")/../build/release}")
cd "$(dirname "$0")"

"$build/tools/logotool/make_sample_emblem" .
for adapter in ega vga hgc; do
  "$build/tools/logotool/logotool" encode "emblem-$adapter.png" "prgdat/logo.$adapter"
done
