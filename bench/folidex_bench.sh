#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times Folidex as a whole process listing a page file of 6000 records of realistic sizes,
# in both orders, beside copying the page file's two files to /dev/null, and prints the
# ratios (listing time / copy time).
#
# Usage: bench/folidex_bench.sh [RUNS]     (default 20 runs of each)
#        BUILD=build/other bench/folidex_bench.sh   (build folder, default build/bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${BUILD:-build/bench}")
runs=${1:-20}

if [ ! -f "$build/CMakeCache.txt" ]; then
  scripts/setup.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELMA_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j 2 --target Folidex make_sample_pages >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
"$build/tools/make_sample_pages" 6000 >/dev/null

# Mean wall time of one run of the command, in nanoseconds, after one warm-up run.
mean_ns() {
  "$@" >/dev/null
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null; done
  end=$(date +%s%N)
  echo $(((end - start) / runs))
}

copy() { cat KOMDAT/ocspages.dat KOMDAT/ocspages.idx; }

bytes=$(cat KOMDAT/ocspages.dat KOMDAT/ocspages.idx | wc -c)
copy_ns=$(mean_ns copy)
key_ns=$(mean_ns "$build/folidex/Folidex")
date_ns=$(mean_ns "$build/folidex/Folidex" datesort)

report() {
  awk -v name="$1" -v ns="$2" -v base="$copy_ns" \
    'BEGIN { printf "%-34s %8.2f ms   ratio %5.2f\n", name, ns / 1e6, ns / base }'
}
echo "page file: 6000 records, $bytes bytes; mean of $runs runs"
report "copy to /dev/null (cat)" "$copy_ns"
report "Folidex (page key order)" "$key_ns"
report "Folidex datesort (access order)" "$date_ns"
