# SPDX-License-Identifier: MIT
"""Shared fixtures: every test runs in a folder of its own (record file names are short,
relative DOS names, and reorganization writes isam.tmp into the current folder)."""

from __future__ import annotations

import os
import struct
import subprocess
import sys
from pathlib import Path

import pytest

# The package beside these tests, for this process and for the programs it starts.
PACKAGE_ROOT = str(Path(__file__).resolve().parents[1])
sys.path.insert(0, PACKAGE_ROOT)
os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [PACKAGE_ROOT, os.environ.get("PYTHONPATH")]))

import quelma  # noqa: E402


def pytest_sessionstart(session: pytest.Session) -> None:
    try:
        quelma.library_version()
    except quelma.LibraryNotFound as error:
        pytest.exit(str(error), returncode=1)


@pytest.fixture(autouse=True)
def in_tmp(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> Path:
    monkeypatch.chdir(tmp_path)
    return tmp_path


def person(number: int, name: str, size: int = 24) -> bytes:
    """A record of the people file: a signed 16-bit number, then a NUL-padded name."""
    return struct.pack("<h", number) + name.encode("cp437").ljust(size - 2, b"\0")


PEOPLE = [(2, "Adler"), (-1, "mueller"), (3, "Weber"), (1, "Becker")]


@pytest.fixture
def people() -> quelma.IsamFile:
    """An open fixed-length file with a number key (0) and a name key without case (1)."""
    quelma.create("people", reclen=24, maxrec=8, keys=[("signed", 0, 2), ("nocase", 2, 20)])
    with quelma.open("people") as f:
        for number, name in PEOPLE:
            f.insert(person(number, name))
        yield f


def tool(variable: str) -> str:
    path = os.environ.get(variable)
    if not path:
        pytest.skip(f"${variable} is not set (the build sets it to the program's path)")
    return path


@pytest.fixture
def sample_pages(in_tmp: Path) -> Path:
    """The sample page file KOMDAT\\ocspages that tools/make_sample_pages writes."""
    subprocess.run([tool("QUELMA_SAMPLE_PAGES"), "200"], check=True, capture_output=True)
    return in_tmp
