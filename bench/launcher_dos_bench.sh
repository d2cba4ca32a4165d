#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times the launcher's hand-over to a DOS kernel that ends at once: from the launcher's start
# to its end, with DOSBox on SDL's dummy drivers, beside DOSBox alone running the same
# program from a plain configuration. Prints the mean wall time of each and the difference,
# which is what the launcher adds (memory check, private folder, batch, exit code).
#
# Usage: bench/launcher_dos_bench.sh [RUNS]     (default 10 runs of each)
#        BUILD=build/other bench/launcher_dos_bench.sh   (build folder, default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
source=$(pwd)
build=$(realpath -m "${BUILD:-build/release}")
runs=${1:-10}

if [ ! -f "$build/CMakeCache.txt" ]; then
  scripts/setup.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELMA_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j 2 --target launcher >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/user" "$scratch/alone"
nasm -f bin -o "$scratch/user/KERNEL.EXE" "$source/tests/launcher/dos/probe.asm"
cp "$scratch/user/KERNEL.EXE" "$scratch/alone/KERNEL.EXE"
printf '[autoexec]\nMOUNT C %s\nC:\nKERNEL.EXE\nEXIT\n' "$scratch/alone" >"$scratch/alone.conf"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

# Mean wall time of one run of the command, in milliseconds, after one warm-up run.
mean_ms() {
  "$@" >/dev/null 2>&1 || true
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null 2>&1 || true; done
  end=$(date +%s%N)
  echo $(((end - start) / runs / 1000000))
}

launcher_ms=$(cd "$scratch/user" && mean_ms "$build/launcher/launcher")
alone_ms=$(cd "$scratch/alone" && mean_ms dosbox -conf "$scratch/alone.conf")
printf 'launcher to a DOS kernel that ends at once: %5d ms\n' "$launcher_ms"
printf 'DOSBox alone, same program:                 %5d ms\n' "$alone_ms"
printf 'added by the launcher:                      %5d ms\n' "$((launcher_ms - alone_ms))"
