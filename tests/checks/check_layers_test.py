#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The layer check finds what it is for: each fault planted in a copy of the library is
reported, and the copy as it stands has none of them.

    tests/checks/check_layers_test.py
"""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CHECKER = ROOT / "checks" / "check_layers.py"


def run_checker(root, *args):
    done = subprocess.run([sys.executable, str(CHECKER), *args, str(root)],
                          capture_output=True, text=True)
    return done.returncode, done.stdout


class Copy:
    """A copy of the library's folders in a temporary root, to plant faults in."""

    def __enter__(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.tmp.name)
        for module in ("isam", "dosname"):
            if (ROOT / module).is_dir():
                shutil.copytree(ROOT / module, self.root / module)
        return self

    def __exit__(self, *exc):
        self.tmp.cleanup()

    def plant(self, file, line):
        path = self.root / "isam" / file
        path.write_text(path.read_text(encoding="utf-8") + line + "\n", encoding="utf-8")


class PlantedFaults(unittest.TestCase):
    def test_the_library_as_it_stands_has_no_fault(self):
        with Copy() as copy:
            self.assertEqual(run_checker(copy.root), (0, ""))

    def test_each_planted_include_is_reported(self):
        cases = [
            # a circle inside one layer: frame_access.cpp already includes checkpoint.h
            ("checkpoint.cpp", '#include "isam/frame_access.h"',
             "circle of includes: isam/checkpoint -> isam/frame_access -> isam/checkpoint"),
            # an include that goes up a layer
            ("locks.cpp", '#include "isam/handle.h"',
             "isam/locks.cpp (layer 3) includes isam/handle.h (layer 4)"),
            # the programs' layer
            ("io.cpp", '#include "platform/dos_name.h"', "isam/io.cpp includes from platform/"),
        ]
        for file, line, report in cases:
            with self.subTest(file=file, line=line), Copy() as copy:
                copy.plant(file, line)
                status, printed = run_checker(copy.root)
                self.assertEqual(status, 1)
                self.assertIn(report, printed.splitlines())

    def test_a_circle_of_calls_and_a_system_call_outside_the_seam_are_reported(self):
        compiler = shutil.which("cc") or shutil.which("gcc")
        if not compiler:
            self.skipTest("no C compiler")
        with Copy() as copy:
            self.check_calls(copy.root, compiler)

    def check_calls(self, root, compiler):
        sources = {"frames": "void b(void); void a(void) { b(); }",
                   "search": "void a(void); void b(void) { a(); }",
                   "log": "int getpid(void); int c(void) { return getpid(); }",
                   "io": "int getppid(void); int d(void) { return getppid(); }"}
        objects = []
        for name, code in sources.items():
            c = root / f"{name}.c"
            c.write_text(code + "\n", encoding="utf-8")
            objects.append(root / f"{name}.c.o")
            subprocess.run([compiler, "-c", str(c), "-o", str(objects[-1])], check=True)
        archive = root / "liblib.a"
        subprocess.run(["ar", "rcs", str(archive), *map(str, objects)], check=True)
        status, printed = run_checker(root, "--archive", str(archive))
        self.assertEqual(status, 1)
        self.assertEqual(printed.splitlines(), [
            "circle of calls: isam/frames -> isam/search -> isam/frames",
            "isam/log calls getpid outside the seam (isam/io)"])


if __name__ == "__main__":
    unittest.main()
