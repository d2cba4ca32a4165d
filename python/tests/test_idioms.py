# SPDX-License-Identifier: MIT
"""The package as Python programmers expect it: lookups by key value, scans from a value,
errors of the built-in families, closed files, enums, the version, dumps shared with
isamtool, the ctypes handle laid out as the C compiler lays it out, and the constants and
version stated as the C headers and the build state them."""

from __future__ import annotations

import contextlib
import ctypes
import base64
import errno
import fcntl
import json
import os
import re
import struct
import subprocess
import sys
import threading
import time
import tomllib
from pathlib import Path

import pytest

import quelma
from conftest import PEOPLE, person, tool
from quelma import _constants, _library

REPOSITORY = Path(__file__).resolve().parents[2]


def names(records):
    return [r[2:].rstrip(b"\0").decode() for r in records]


@pytest.mark.parametrize("key, value, expected", [
    (0, 3, "Weber"),
    (0, -1, "mueller"),
    (0, b"\x01\x00", "Becker"),
    (1, "ADLER", "Adler"),
    (1, b"weber", "Weber"),
])
def test_lookup_by_a_python_value(people, key, value, expected):
    assert names([people.lookup(key, value)]) == [expected]
    assert people[key, value] == people.lookup(key, value)
    assert (key, value) in people


@pytest.mark.parametrize("key, value, error", [
    (0, 7, KeyError),
    (1, "Zander", KeyError),
    (0, 2**15, ValueError),          # does not fit the 2-byte key
    (1, "x" * 21, ValueError),       # longer than the field
    (0, "Adler", TypeError),         # text for a number key
    (1, 5, TypeError),               # a number for a text key
    (0, b"\x01", ValueError),        # not the field's length
    (2, 1, IndexError),              # no key 2
])
def test_lookup_refusals(people, key, value, error):
    with pytest.raises(error):
        people[key, value]


@pytest.mark.parametrize("key, start, reverse, expected", [
    (0, 2, False, ["Adler", "Weber"]),
    (0, 0, False, ["Becker", "Adler", "Weber"]),     # between -1 and 1
    (0, 4, False, []),                               # after the last
    (0, -5, False, ["mueller", "Becker", "Adler", "Weber"]),
    (0, 2, True, ["Adler", "Becker", "mueller"]),
    (0, 0, True, ["mueller"]),
    (0, 4, True, ["Weber", "Adler", "Becker", "mueller"]),
    (0, -5, True, []),                               # before the first
    (1, "b", False, ["Becker", "mueller", "Weber"]),
    (1, "m", True, ["Becker", "Adler"]),
])
def test_scan_from_a_value(people, key, start, reverse, expected):
    assert names(people.scan(key, start=start, reverse=reverse)) == expected


def test_scan_from_a_value_among_equal_keys(tmp_path):
    quelma.create("twins", reclen=4, maxrec=8, keys=[("unsigned", 0, 2)])
    with quelma.open("twins") as f:
        for number, tag in ((1, b"a"), (2, b"b"), (2, b"c"), (3, b"d")):
            f.insert(number.to_bytes(2, "little") + tag + b"\0")
        assert [r[2:3] for r in f.scan(0, start=2)] == [b"b", b"c", b"d"]
        assert [r[2:3] for r in f.scan(0, start=2, reverse=True)] == [b"c", b"b", b"a"]


def test_errors_belong_to_pythons_families(people):
    with pytest.raises(FileNotFoundError) as missing:
        quelma.open("nobody")
    assert missing.value.errno == errno.ENOENT and missing.value.status == quelma.Status.FILE_NOT_FOUND
    with pytest.raises(OSError):
        quelma.create("bad", maxrec=1, keys=[("page", 0, 2)])
    people.insert(person(9, "Zorn"))
    with pytest.raises(KeyError):
        people.lookup(0, 10)
    assert isinstance(quelma.IsamError(11, "x"), OSError)


def test_closed_file_raises_value_error(people):
    people.close()
    for call in (lambda: people.record_count, lambda: people.insert(person(5, "x")),
                 lambda: list(people.scan(0)), lambda: people[0, 2], people.flush):
        with pytest.raises(ValueError, match="closed"):
            call()
    people.close()  # closing again does nothing


def test_a_writers_lock_is_told_apart_from_damage(people):
    people.insert(person(7, "Kurz"))  # the handle is now the file's writer
    with quelma.open("people", timeout=0) as other:  # a reader beside it
        assert len(other) == 0  # nothing is flushed yet
        with pytest.raises(BlockingIOError) as busy:
            other.insert(person(8, "Lang"))
    assert isinstance(busy.value, quelma.Busy) and busy.value.errno == errno.EAGAIN
    with pytest.raises(quelma.Busy):
        quelma.reorganize("people", timeout=0)
    people.flush()
    with quelma.open("people", timeout=0) as other:  # the flush made it the file's state
        assert other[0, 7] == person(7, "Kurz")
        other.insert(person(8, "Lang"))  # and the flushed handle is the writer no more
    with open("people.dat", "r+b") as data:
        data.write(b"XXXX")  # not a record file: no lock explains it
    with pytest.raises(quelma.CannotOpen) as damaged:
        quelma.open("people")
    assert not isinstance(damaged.value, BlockingIOError)


HOLDER = """
import os, sys, time, quelma
f = quelma.open("people")
if sys.argv[1] == "write":
    f.insert(bytes([42, 0]) + b"Held".ljust(22, bytes(1)))
print("ready", flush=True)
while not os.path.exists("release"):
    time.sleep(0.01)
f.close()
"""


@contextlib.contextmanager
def held(how: str):
    """Another process that holds the people file open, as its writer (it has inserted a
    record and not flushed it) or for reading, until the file "release" appears."""
    holder = subprocess.Popen([sys.executable, "-c", HOLDER, how], stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout is not None and holder.stdout.readline() == "ready\n"
        yield
    finally:
        open("release", "w").close()
        assert holder.wait(timeout=30) == 0
        os.remove("release")


def release_after(seconds: float) -> None:
    threading.Timer(seconds, lambda: open("release", "w").close()).start()


BUSY_CALLS = {
    "insert while written": ("write", lambda timeout: _insert(timeout)),
    "reorganize while written": ("write", lambda timeout: quelma.reorganize("people", timeout=timeout)),
    "reorganize while read": ("read", lambda timeout: quelma.reorganize("people", timeout=timeout)),
    "replace while read": ("read", lambda timeout: quelma.create("people", maxrec=8, keys=[("signed", 0, 2)],
                                                              replace=True, timeout=timeout)),
}


def _insert(timeout: float) -> None:
    with quelma.open("people", timeout=timeout) as f:
        f.insert(person(9, "Neun"))


@pytest.mark.parametrize("how, call", BUSY_CALLS.values(), ids=BUSY_CALLS.keys())
def test_a_file_in_use_is_busy_at_once_or_waited_for(people, how, call):
    people.close()
    with held(how):
        started = time.monotonic()
        with pytest.raises(quelma.Busy, match="in use") as busy:
            call(0)
        assert time.monotonic() - started < 2 and busy.value.status == 11
        with pytest.raises(quelma.Busy):
            call(0.2)  # a wait that ends first
        assert time.monotonic() - started >= 0.2
        release_after(0.3)
        started = time.monotonic()
        call(20)
        assert time.monotonic() - started >= 0.25
    quelma.reorganize("people")  # whole, and let go of by all


def test_readers_and_a_writer_share_the_file(people):
    people.close()
    with held("write"), quelma.open("people", timeout=0) as f:
        assert len(f) == len(PEOPLE) and f.get(0, 42) is None  # the writer's last flush
    with held("read"), quelma.open("people", timeout=0) as f:
        f.insert(person(9, "Neun"))  # a reader keeps no change out
        f.flush()
    with quelma.open("people") as f:
        assert f[0, 9] == person(9, "Neun") and f[0, 42][2:6] == b"Held"


def test_the_default_is_to_wait_five_seconds(people):
    people.close()
    with held("write"), quelma.open("people") as f:
        release_after(0.3)
        started = time.monotonic()
        f.insert(person(9, "Neun"))  # waits for the other writer's close
        assert time.monotonic() - started >= 0.25
        assert f[0, 42][2:6] == b"Held"


def test_wait_flags_are_those_of_the_c_macro():
    printed = subprocess.run([tool("QUELMA_HANDLE_LAYOUT"), "wait"], capture_output=True, text=True,
                             check=True)
    lib = _library.library()
    pairs = [tuple(map(int, line.split())) for line in printed.stdout.splitlines()]
    assert len(pairs) == 6
    for milliseconds, flags in pairs:
        assert lib.wait_flags(milliseconds / 1000) == flags, milliseconds
    assert lib.wait_flags(float("inf")) == pairs[-1][1]
    for bad in (-1, float("nan"), "5", True, None):
        with pytest.raises(ValueError):
            lib.wait_flags(bad)


def test_enums_and_version():
    assert quelma.Status(8) is quelma.Status.RECORD_NOT_FOUND and quelma.Status.RECORD_NOT_FOUND == 8
    assert [int(m) for m in (quelma.Mode.FIRST, quelma.Mode.FIND, quelma.Mode.SYNC)] == [0, 5, 9]
    assert quelma.__version__ == quelma.library_version()
    assert str(quelma.RecordNotFound(8, "record not found", "find")) == "find: record not found (status 8)"


def run_quelma(*arguments, stdin=""):
    return subprocess.run([sys.executable, "-m", "quelma", *arguments], input=stdin,
                          capture_output=True, text=True)


@pytest.mark.parametrize("order", [[], ["--key", "1"]])
def test_dump_is_isamtools_dump(people, order):
    people.delete(0, person(-1, "mueller"))  # a free frame: file order is not insertion order
    people.insert(person(8, "Ziegler"))
    people.close()
    mine = run_quelma("dump", "people", *order)
    theirs = subprocess.run([tool("QUELMA_ISAMTOOL"), "dump", "people", *order],
                            capture_output=True, text=True)
    assert mine.returncode == theirs.returncode == 0, mine.stderr + theirs.stderr
    assert mine.stdout == theirs.stdout


def test_dumps_load_both_ways(people):
    people.close()
    dumped = "".join(quelma.dump("people", key=1))
    assert quelma.load("copy", dumped.splitlines()) == len(PEOPLE)
    with quelma.open("copy") as copy:
        assert list(copy.scan(1)) == [json_data(line) for line in dumped.splitlines()[1:]]
        assert copy.keys == (("signed", 0, 2, 0), ("nocase", 2, 20, 0)) and copy.reclen == 24
    with pytest.raises(FileExistsError):
        quelma.load("copy", dumped.splitlines())
    isamtool = subprocess.run([tool("QUELMA_ISAMTOOL"), "load", "other"], input=dumped,
                              capture_output=True, text=True)
    assert isamtool.returncode == 0, isamtool.stderr
    again = run_quelma("load", "third", stdin="".join(quelma.dump("other", key=1)))
    assert again.returncode == 0 and again.stdout == "loaded 4 records into third\n"
    assert [json_data(line) for line in list(quelma.dump("third", key=1))[1:]] == \
        [json_data(line) for line in dumped.splitlines()[1:]]


def json_data(line):
    return base64.b64decode(json.loads(line)["data"])


@pytest.mark.parametrize("text, message", [
    ("", "empty"),
    ('{"reclen":4,"maxrec":2,"keys":[{"type":"bytes","offset":0,"length":2}]}\n{"data":"!!"}', "line 2"),
    ('{"reclen":4,"maxrec":2,"keys":[{"type":"bytes","offset":0,"length":2}]}\n'
     '{"length":3,"data":"AAAAAA=="}', "length"),
    ("[1]", "definition"),
])
def test_bad_dumps_are_refused_before_any_file_is_made(text, message):
    with pytest.raises(ValueError, match=message):
        quelma.load("never", text.splitlines())
    assert not os.path.exists("never.dat")


def test_handle_layout_matches_the_c_structures():
    printed = subprocess.run([tool("QUELMA_HANDLE_LAYOUT")], capture_output=True, text=True, check=True)
    layout = dict(line.rsplit(" ", 1) for line in printed.stdout.splitlines())
    mirrors = {"IsamFile": _library.Handle, "IsamKey": _library.KeySlot,
               "IsamKeyDef": _library.KeyDefinition, "IsamDef": _library.Definition}
    for c_name, structure in mirrors.items():
        assert int(layout.pop(c_name)) == ctypes.sizeof(structure), c_name
        for field, *_ in structure._fields_:
            assert int(layout.pop(f"{c_name}.{field}")) == getattr(structure, field).offset, field
    assert layout == {}, "fields of the C structures that the mirror lacks"


def c_define_runs(header: Path) -> list[dict[str, int]]:
    """The header's numeric ISAM_ #defines, in runs of consecutive lines."""
    runs: list[dict[str, int]] = [{}]
    for line in header.read_text().splitlines():
        define = re.match(r"#define (ISAM_\w+) (0x[0-9A-Fa-f]+|\d+)u?\b", line)
        if define:
            runs[-1][define[1]] = int(define[2], 0)
        elif runs[-1]:
            runs.append({})
    return runs


C_FORMATS = {"uint8": "B", "int8": "b", "uint16": "H", "int16": "h", "uint32": "I", "int32": "i"}


def test_constants_are_those_of_the_c_headers():
    """The package's one table of the library's numbers and the page record layout: a change
    on either side fails here."""
    runs = c_define_runs(REPOSITORY / "isam" / "isam.h")
    for enum, prefix in ((quelma.Status, "ISAM_"), (quelma.Mode, "ISAM_"), (_constants.KeyType, "ISAM_KEY_")):
        run = next(run for run in runs if prefix + list(enum)[0].name in run)
        assert run == {prefix + member.name: member.value for member in enum}, enum.__name__
    defines = {name: value for run in runs for name, value in run.items()}
    for name in ("MAX_KEYS", "NAME_MAX", "RECORD_LIMIT", "ENTRY_OFFSET_SIZE", "READ_ONLY",
                 "NO_SYNC", "WAIT_MAX"):
        assert defines["ISAM_" + name] == getattr(_constants, name), name

    page_file = (REPOSITORY / "folidex" / "page_file.h").read_text()
    numbers = {name: int(value) for name, value in re.findall(r"\b(k\w+) = (\d+)[,;]", page_file)}
    record = re.search(r"struct PageRecord \{(.*?)\n\};", page_file, re.S)[1]
    fields = re.findall(r"\b(u?int\d+)_t (\w+);", record)
    assert [name for _, name in fields] == list(_constants.PAGE_FIELD_NAMES)
    assert "<" + "".join(C_FORMATS[type_] for type_, _ in fields) == _constants.PAGE_FIELDS.format
    for name in _constants.PAGE_FIELD_NAMES:
        assert getattr(_constants, f"{name.upper()}_AT") == numbers[f"k{name.capitalize()}At"], name
    for c_name, name in (("kPageFieldBytes", "PAGE_FIELD_BYTES"), ("kPageKeyNumber", "PAGE_KEY_NUMBER"),
                         ("kAccessKeyNumber", "ACCESS_KEY_NUMBER")):
        assert getattr(_constants, name) == numbers[c_name], name
    file_name = re.search(r'kPageFileName = "(.*?)";', page_file)[1].encode().decode("unicode_escape")
    assert file_name == _constants.PAGE_FILE_NAME


def test_pyproject_states_the_projects_version():
    """The top CMakeLists.txt holds the version; the library tells it, pyproject.toml repeats it."""
    with open(REPOSITORY / "python" / "pyproject.toml", "rb") as pyproject:
        assert tomllib.load(pyproject)["project"]["version"] == quelma.library_version()


@pytest.mark.parametrize("file_name", ["people", "people with a name far longer than seventeen"])
def test_any_path_without_changing_folder(tmp_path, file_name):
    folder = tmp_path / "a folder with a long name" / "and another"
    folder.mkdir(parents=True)
    base = folder / file_name
    quelma.create(base, reclen=24, maxrec=8, keys=[("signed", 0, 2)])
    with quelma.open(str(base)) as f:
        for number, name in PEOPLE:
            f.insert(person(number, name))
        f.delete(0, person(3, "Weber"))
    quelma.reorganize(base)
    assert os.getcwd() == str(tmp_path)
    assert sorted(p.name for p in folder.iterdir()) == [file_name + ".dat", file_name + ".idx"]
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a folder with a long name"]
    with quelma.open(base) as f:
        assert len(f) == 3 and f[0, 2] == person(2, "Adler")
    with pytest.raises(FileNotFoundError):
        quelma.open(folder / ("x" * 18))
    with pytest.raises(FileNotFoundError):
        quelma.open(tmp_path / "no such folder at all" / "people")


def test_read_only_handle_reads_and_never_writes(people):
    people.close()
    before = {name: open(name, "rb").read() for name in ("people.dat", "people.idx")}
    with quelma.open("people", readonly=True) as f:
        assert f.readonly and f[1, "weber"] == person(3, "Weber")
        with pytest.raises(quelma.UnspecifiedError):
            f.insert(person(9, "Neu"))
        with quelma.open("people", readonly=True) as other:  # readers share the file
            assert len(other) == len(PEOPLE)
    assert {name: open(name, "rb").read() for name in before} == before
    assert sorted(os.listdir()) == ["people.dat", "people.idx"]


def test_isamtool_reaches_any_path_and_tells_a_running_compaction(tmp_path):
    isamtool = tool("QUELMA_ISAMTOOL")
    folder = tmp_path / "a folder with a long name"
    folder.mkdir()
    base = str(folder / "people")

    def run(*arguments, stdin=""):
        return subprocess.run([isamtool, *arguments], input=stdin, capture_output=True, text=True)

    assert run("create", base, "--maxrec", "8", "--key", "signed:0:2").returncode == 0
    with quelma.open(base) as f:
        f.insert(person(1, "Eins"))
        f.insert(person(2, "Zwei"))
        f.delete(0, person(1, "Eins"))
    assert run("compact", base).returncode == 0
    assert json.loads(run("info", base, "--json").stdout)["nrec"] == 1
    assert sorted(os.listdir(tmp_path)) == ["a folder with a long name"]  # nothing left here
    with open(folder / "isam.tmp", "wb") as copy:  # as a compaction holds it while it copies
        fcntl_lock(copy.fileno())
        busy = run("compact", base)
    assert busy.returncode == 75 and f"another compaction is running in {folder}" in busy.stderr


def fcntl_lock(fd):
    """An exclusive lock on the whole file, of the kind the library takes."""
    fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("@hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0))
