#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that the record file library's parts follow its layers (isam/README.md).

A file may include the headers of its own layer and of the layers above it in the list,
never of a layer below, and no two parts may lean on each other, even inside one layer:
a part is a header with the source file of the same name (handle.h and handle.cpp), and
part A leans on part B when a file of A includes B's header, or, given the library's
archive, when A's code calls a function or uses a variable that B's code defines. So the
parts form no circle, and each can be read knowing only those it leans on. Every file of
isam/ must be in the list, and the library includes nothing of the programs' folders: only
its own headers and those of dosname/, which in turn includes nothing but its own; and,
given the archive, no part but the seam (io) calls the system.
Prints each include that breaks a rule and a circle of each tangle of parts, and exits 1
when there is one.

    checks/check_layers.py [--archive LIBRARY.a] [ROOT]
        LIBRARY.a: the built library (its calls are checked too)
        ROOT: the repository (by default the one holding this file)
"""
import argparse
import pathlib
import re
import subprocess
import sys

# The layers as isam/README.md lists them, top (1) to bottom.
LAYER_OF_SECTION = re.compile(r"^(\d)\. \*\*")
FILE = re.compile(r"`([\w/]+(?:\.h|\.cpp|/))`")
INCLUDE = re.compile(r'^#include "isam/([\w/]+\.h)"', re.MULTILINE)
ANY_INCLUDE = re.compile(r'^#include "([\w]+)/', re.MULTILINE)
# The folders each module's files may include from.
MAY_INCLUDE = {"isam": {"isam", "dosname"}, "dosname": {"dosname"}}


def layers(library):
    """Each file of the list (and the checker's folder, "check/") with its layer number."""
    layer_of, layer = {}, None
    for line in (library / "README.md").read_text(encoding="utf-8").splitlines():
        if m := LAYER_OF_SECTION.match(line):
            layer = int(m.group(1))
        elif not line.startswith("   "):
            layer = None  # the list has ended
        if layer is not None:
            for name in FILE.findall(line):
                layer_of.setdefault(name, layer)  # a file is listed where first named
    return layer_of


def layer(layer_of, name):
    """The layer of a file of isam/, None when it is in no layer."""
    if name.startswith("check/"):
        return layer_of.get(name, layer_of.get("check/"))  # the checker's folder is one layer
    return layer_of.get(name)


def part(name):
    """The part a file belongs to: its name without the ending."""
    return name.rsplit(".", 1)[0]


def circles(leans_on):
    """The circles of the graph (part -> parts it leans on), each once, as lists of parts."""
    found, done = [], set()

    def visit(start):
        # Depth first from `start`; a part already finished lies on no circle not yet found.
        path, on_path, stack = [start], {start: 0}, [iter(sorted(leans_on.get(start, ())))]
        while stack:
            nxt = next(stack[-1], None)
            if nxt is None:
                finished = path.pop()
                del on_path[finished]
                done.add(finished)
                stack.pop()
            elif nxt in on_path:
                found.append(path[on_path[nxt]:] + [nxt])
            elif nxt not in done:
                on_path[nxt] = len(path)
                path.append(nxt)
                stack.append(iter(sorted(leans_on.get(nxt, ()))))

    for start in sorted(leans_on):
        if start not in done:
            visit(start)
    # The same circle may be found from several of its parts: keep one of each.
    unique = {}
    for circle in found:
        ring = circle[:-1]
        first = ring.index(min(ring))
        unique.setdefault(tuple(ring[first:] + ring[:first]), circle)
    return [list(ring) + [ring[0]] for ring in sorted(unique)]


def symbols(archive):
    """Each member's part with the symbols it uses, and where each symbol is defined (nm)."""
    listing = subprocess.run(["nm", "-C", archive], capture_output=True, text=True, check=True).stdout
    defined, used, member = {}, {}, None
    for line in listing.splitlines():
        if line.endswith(".o:"):
            member = re.sub(r"\.(cpp|c)?\.?o:$", "", line)
            used.setdefault(member, set())
            continue
        fields = line.split(None, 2) if not line.startswith(" ") else [""] + line.split(None, 1)
        if member is None or len(fields) < 3:
            continue
        kind, symbol = fields[1], fields[2]
        if kind == "U":
            used[member].add(symbol)
        elif kind in "TDBR":  # strong definitions: not inline or template code (W, V)
            defined.setdefault(symbol, member)
    return used, defined


def calls(used, defined):
    """Part -> the parts whose definitions it uses."""
    return {part: {defined[s] for s in symbols if s in defined and defined[s] != part}
            for part, symbols in used.items()}


# What the library may take from the C and C++ runtimes outside its seam: memory, strings
# and the compiler's own helpers, none of which asks the system for anything.
PURE = {"malloc", "calloc", "realloc", "free", "memcpy", "memmove", "memset", "memcmp", "memchr",
        "strlen", "strnlen", "strcmp", "strncmp", "strchr", "strrchr", "strerror", "abort",
        "_Unwind_Resume", "_GLOBAL_OFFSET_TABLE_"}
SYSTEM_OF_STD = re.compile(r"^std::(filesystem|chrono|this_thread|thread|basic_[io]?fstream|"
                           r"basic_filebuf|random_device)")
SEAM = {"io", "check/check"}  # the seam, and the checker, which is no part of the library


def system_calls(used, defined):
    """Calls to the system (or to the runtime's parts that make them) outside the seam."""
    failures = []
    for part, names in sorted(used.items()):
        if part in SEAM:
            continue
        for name in sorted(names):
            if name in defined or name.startswith("__"):  # the library's own, or sanitizers'
                continue
            plain_c = "::" not in name and "(" not in name
            if (plain_c and name not in PURE) or SYSTEM_OF_STD.match(name):
                failures.append(f"isam/{part} calls {name} outside the seam (isam/io)")
    return failures


def foreign_includes(root):
    """Includes of another module's folder that the module may not make."""
    failures = []
    for module, allowed in MAY_INCLUDE.items():
        for source in sorted(p for p in (root / module).rglob("*") if p.suffix in (".h", ".cpp")):
            for folder in ANY_INCLUDE.findall(source.read_text(encoding="utf-8")):
                if folder not in allowed:
                    failures.append(f"{source.relative_to(root).as_posix()} includes from {folder}/")
    return failures


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--archive", help="the built library archive, for its calls")
    parser.add_argument("root", nargs="?", default=pathlib.Path(__file__).resolve().parent.parent)
    args = parser.parse_args(argv[1:])
    root = pathlib.Path(args.root)
    library = root / "isam"
    layer_of = layers(library)
    failures, leans_on = foreign_includes(root), {}
    sources = sorted(p for p in library.rglob("*") if p.suffix in (".h", ".cpp"))
    for source in sources:
        name = source.relative_to(library).as_posix()
        own = layer(layer_of, name)
        if own is None:
            failures.append(f"isam/{name} is in no layer of isam/README.md")
            continue
        for included in INCLUDE.findall(source.read_text(encoding="utf-8")):
            theirs = layer(layer_of, included)
            if theirs is None:
                failures.append(f"isam/{name} includes isam/{included}, which is in no layer")
            elif theirs > own:
                failures.append(f"isam/{name} (layer {own}) includes isam/{included} (layer {theirs})")
            if part(included) != part(name):
                leans_on.setdefault(part(name), set()).add(part(included))
    for circle in circles(leans_on):
        failures.append("circle of includes: " + " -> ".join(f"isam/{p}" for p in circle))
    if args.archive:
        used, defined = symbols(args.archive)
        for circle in circles(calls(used, defined)):
            failures.append("circle of calls: " + " -> ".join(f"isam/{p}" for p in circle))
        failures += system_calls(used, defined)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
