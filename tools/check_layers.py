#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that the record file library's includes follow its layers (isam/README.md).

A file may include the headers of its own layer and of the layers above it in the list,
never of a layer below: so no include cycle can form between layers, and the list stays
true. Every file of isam/ must be in the list. Prints each include that breaks the rule
and exits 1 when there is one.

    tools/check_layers.py
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
LIBRARY = ROOT / "isam"
# The layers as isam/README.md lists them, top (1) to bottom (6).
LAYER_OF_SECTION = re.compile(r"^(\d)\. \*\*")
FILE = re.compile(r"`([\w/]+(?:\.h|\.cpp|/))`")
INCLUDE = re.compile(r'^#include "isam/([\w/]+\.h)"', re.MULTILINE)


def layers():
    """Each file of the list (and the checker's folder, "check/") with its layer number."""
    layer_of, layer = {}, None
    for line in (LIBRARY / "README.md").read_text(encoding="utf-8").splitlines():
        if m := LAYER_OF_SECTION.match(line):
            layer = int(m.group(1))
        elif not line.startswith("   "):
            layer = None  # the list has ended
        if layer is not None:
            for name in FILE.findall(line):
                layer_of.setdefault(name, layer)  # a file is listed where first named
    return layer_of


def main():
    layer_of = layers()
    failures = []
    sources = sorted(p for p in LIBRARY.rglob("*") if p.suffix in (".h", ".cpp"))
    for source in sources:
        name = source.relative_to(LIBRARY).as_posix()
        # The checker's folder is its own layer, listed as a whole.
        own = layer_of.get(name, layer_of.get("check/") if name.startswith("check/") else None)
        if own is None:
            failures.append(f"isam/{name} is in no layer of isam/README.md")
            continue
        for included in INCLUDE.findall(source.read_text(encoding="utf-8")):
            theirs = layer_of.get(included, layer_of.get("check/") if included.startswith("check/") else None)
            if theirs is None:
                failures.append(f"isam/{name} includes isam/{included}, which is in no layer")
            elif theirs > own:
                failures.append(f"isam/{name} (layer {own}) includes isam/{included} (layer {theirs})")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
