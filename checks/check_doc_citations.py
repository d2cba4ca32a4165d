#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that every symbol the documents cite with its source file lies in that file.

The documents name where a fact lives as `symbol` (`path`), or as (`path`: `a`, `b`).
Each such symbol must appear in the file, and the file must exist, so that a renamed or
moved function shows here instead of leaving the documents wrong. Prints each citation
that does not hold and exits 1 when there is one.

    checks/check_doc_citations.py [DOCUMENT ...]   (default: README.md and docs/*.md)
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
PATH = r"`([\w./-]+\.(?:cpp|h|py|sh|c))`"
# `symbol` (`path`)
SYMBOL_THEN_PATH = re.compile(r"`([\w:~]+)(?:\(\))?` \(" + PATH + r"\)")
# (`path`: `a`, `b`; ...)
PATH_THEN_SYMBOLS = re.compile(r"\(" + PATH + r": ([^)]*)\)")
SYMBOL = re.compile(r"`([\w:~]+)(?:\(\))?`")


def citations(text):
    for m in SYMBOL_THEN_PATH.finditer(text):
        yield m.group(1), m.group(2)
    for m in PATH_THEN_SYMBOLS.finditer(text):
        # Symbols up to the first ";" belong to this path; what follows names its own.
        for s in SYMBOL.finditer(m.group(2).split(";")[0]):
            yield s.group(1), m.group(1)


def bare(symbol):
    """The name as the code writes it where it is defined: without its namespace."""
    return symbol.rsplit("::", 1)[-1]


def main(argv):
    docs = [pathlib.Path(a) for a in argv] or [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
    failures = 0
    for doc in docs:
        text = doc.read_text(encoding="utf-8")
        for symbol, path in citations(text):
            source = ROOT / path
            if not source.is_file():
                print(f"{doc.name}: `{symbol}` cites {path}, which does not exist")
                failures += 1
            elif not re.search(r"\b" + re.escape(bare(symbol)) + r"\b", source.read_text(encoding="utf-8")):
                print(f"{doc.name}: `{symbol}` is not in {path}")
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
