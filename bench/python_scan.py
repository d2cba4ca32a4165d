#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Times a Python scan of 6000 page records through the quelma package beside the same
scan in C (bench/scan_records.c), and prints the cost per record and the ratio.

Usage: bench/python_scan.py [RUNS]              (default 30 scans of each)
       BUILD=build/other bench/python_scan.py   (build folder, default build/bench)

The page file is the 6000-record sample of tools/make_sample_pages (records of 14 to 5049
bytes, about 1.6 KB on average). Each scan runs with the file already open: ISAM_FIRST,
then ISAM_NEXT until the end; the Python scan also copies each record into a bytes object.
"""

from __future__ import annotations

import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
RECORDS = 6000


def build(folder: Path) -> None:
    if not (folder / "CMakeCache.txt").exists():
        subprocess.run([ROOT / "scripts/setup.sh"], check=True)
        subprocess.run(["cmake", "-S", ROOT, "-B", folder, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                        "-DQUELMA_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", folder, "-j", "2", "--target", "scan_records",
                    "make_sample_pages"], check=True, stdout=subprocess.DEVNULL)


def find_library(folder: Path) -> Path:
    for candidate in (folder / "isam/libquelma-isam.so.1", folder / "libquelma-isam.so.1"):
        if candidate.exists():
            return candidate
    sys.exit(f"no libquelma-isam.so.1 in {folder}: the build has no shared library")


def median_ns_per_record(scan, runs: int) -> float:
    scan()  # warm-up: the map and the caches
    times = []
    for _ in range(runs):
        start = time.perf_counter_ns()
        count = scan()
        times.append((time.perf_counter_ns() - start) / count)
    return statistics.median(times)


def python_rows(runs: int) -> list[tuple[str, float]]:
    import quelma

    with quelma.open("KOMDAT\\ocspages") as f:
        def raw() -> int:
            return sum(1 for _ in f.scan(0))
        scan_ns = median_ns_per_record(raw, runs)

    def decoded() -> int:
        return sum(1 for _ in quelma.pages())
    pages_ns = median_ns_per_record(decoded, runs)
    return [("Python IsamFile.scan(0)", scan_ns), ("Python quelma.pages(), open to close", pages_ns)]


def main() -> None:
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 30
    folder = Path(os.environ.get("BUILD", ROOT / "build/bench")).resolve()
    build(folder)
    library = find_library(folder)
    os.environ["QUELMA_ISAM_LIB"] = str(library)
    sys.path.insert(0, str(ROOT / "python"))
    with tempfile.TemporaryDirectory() as scratch:
        os.chdir(scratch)
        subprocess.run([folder / "tools/make_sample_pages", str(RECORDS)], check=True,
                       stdout=subprocess.DEVNULL)
        c_scan = subprocess.run([folder / "bench/scan_records", "KOMDAT\\ocspages", "0", str(runs)],
                                check=True, capture_output=True, text=True).stdout.split()
        c_ns = float(c_scan[c_scan.index("ns_per_record") + 1])
        rows = [("C isam_access FIRST/NEXT", c_ns)] + python_rows(runs)
    print(f"scan of {RECORDS} page records, median of {runs} runs, library {library}")
    print(f"{'':40} {'ns/record':>10} {'x C':>6}")
    for name, ns in rows:
        print(f"{name:40} {ns:10.0f} {ns / c_ns:6.1f}")


if __name__ == "__main__":
    main()
