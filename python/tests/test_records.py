# SPDX-License-Identifier: MIT
"""Record files through the binding: creation, reads in key order, finds, writes, errors,
and the same files without forcing them onto the disk."""

from __future__ import annotations

import io
import os
import subprocess
import sys
import threading
from pathlib import Path

import pytest

import quelma
from conftest import PEOPLE, person
from quelma import _library, cli
from quelma._constants import NO_SYNC, READ_ONLY


def names(records) -> list[str]:
    return [r[2:].rstrip(b"\0").decode() for r in records]


def test_create_and_definition():
    quelma.create("people", reclen=24, maxrec=100, keys=[("signed", 0, 2), ("nocase", 2, 20, 7)])
    with quelma.open("people") as f:
        assert (f.record_count, f.record_max, f.reclen, len(f)) == (0, 100, 24, 0)
        assert f.keys == (("signed", 0, 2, 0), ("nocase", 2, 20, 7))
        assert list(f.scan(1)) == []  # an empty file scans as nothing, not as an error
    assert os.path.getsize("people.dat") == 208 and os.path.getsize("people.idx") == 0


def test_create_never_replaces_without_being_told(people):
    people.close()
    definition = dict(reclen=24, maxrec=8, keys=[("signed", 0, 2)])
    with pytest.raises(FileExistsError):
        quelma.create("PEOPLE", **definition)  # the library's name matching finds it
    with quelma.open("people") as f:
        assert len(f) == len(PEOPLE)
    quelma.create("people", replace=True, **definition)
    with quelma.open("people") as f:
        assert len(f) == 0


@pytest.mark.parametrize("keys, fault", [
    ([("text", 0, 2)], ValueError),                       # unknown type name
    ([("signed", 0)], ValueError),                        # no length
    ([("signed", 0, 2)] * 11, ValueError),                # more than ten keys
    ([("bytes", 0, 200)], quelma.UnspecifiedError),       # 8 × 204 bytes: fine; 400 × 204: not
])
def test_create_refuses_bad_definitions(keys, fault):
    with pytest.raises(fault):
        quelma.create("bad", maxrec=400, keys=keys)
    assert not os.path.exists("bad.dat")


@pytest.mark.parametrize("key, reverse, expected", [
    (0, False, ["mueller", "Becker", "Adler", "Weber"]),
    (0, True, ["Weber", "Adler", "Becker", "mueller"]),
    (1, False, ["Adler", "Becker", "mueller", "Weber"]),  # without regard to case
    (1, True, ["Weber", "mueller", "Becker", "Adler"]),
])
def test_scan_in_each_keys_order(people, key, reverse, expected):
    assert names(people.scan(key, reverse=reverse)) == expected
    assert names(people) == names(people.scan(0))


def test_find_hit_and_miss(people):
    assert people.find(1, person(0, "WEBER")) == person(3, "Weber")
    assert people.find(key=0, record=person(-1, "")) == person(-1, "mueller")
    with pytest.raises(KeyError) as miss:
        people.find(0, person(0, ""))
    assert isinstance(miss.value, quelma.RecordNotFound) and miss.value.status == 8
    assert miss.value.nearest == person(1, "Becker")  # the record that follows the key
    assert people.get(1, person(0, "Zimmer")) is None
    with pytest.raises(ValueError):
        people.find(1, b"\1\0Adl")  # ends inside key 1's field


def test_update_by_key_and_by_record(people):
    people.update(0, person(3, "Wagner"))  # the one record numbered 3
    people.update(1, person(2, "Aachen"), record=person(2, "Adler"))
    assert names(people.scan(1)) == ["Aachen", "Becker", "mueller", "Wagner"]
    people.insert(person(3, "Zweiter"))
    with pytest.raises(ValueError, match="several"):
        people.update(0, person(3, "Dritter"))
    with pytest.raises(ValueError):
        people.update(0, person(1, "Becker")[:20])  # not the file's record length
    with pytest.raises(quelma.RecordNotFound):
        people.update(0, person(9, "Niemand"))
    assert len(people) == 5


def test_delete_takes_the_record_given_among_equal_keys(people):
    for name in ("Zweiter", "Dritter"):
        people.insert(person(3, name))
    people.delete(0, person(3, "Zweiter"))
    assert names(people.scan(0))[-2:] == ["Weber", "Dritter"]
    with pytest.raises(quelma.RecordNotFound):
        people.delete(0, person(3, "Zweiter"))
    assert len(people) == 5


def test_variable_length_records(tmp_path):
    quelma.create("notes", maxrec=10, keys=[("unsigned", 0, 4), ("bytes", 4, 3)])
    with quelma.open("notes") as f:
        texts = [b"short", b"a somewhat longer note", b"x" * 30000]
        for n, text in enumerate(texts):
            f.insert(n.to_bytes(4, "little") + b"key" + text)
        assert [r[7:] for r in f.scan(0)] == texts
        with pytest.raises(quelma.SizeDiffers):
            f.update(0, (0).to_bytes(4, "little") + b"key" + b"longer than before")
        with pytest.raises(ValueError):
            f.insert(b"\0" * 32760)  # cannot be framed
        assert [r[7:] for r in f.scan(0)] == texts


NOT_RECORDS = [24, 10**12, [0] * 24, "Adler", 2.5]
RECORD_CALLS = {
    "insert": lambda f, r: f.insert(r),
    "find": lambda f, r: f.find(0, r),
    "delete": lambda f, r: f.delete(0, r),
    "update": lambda f, r: f.update(0, r),
    "update record=": lambda f, r: f.update(0, person(2, "Adler"), record=r),
}


@pytest.mark.parametrize("call", RECORD_CALLS.values(), ids=RECORD_CALLS.keys())
@pytest.mark.parametrize("value", NOT_RECORDS, ids=repr)
def test_only_bytes_like_objects_are_records(people, call, value):
    # An int must not become that many zero bytes (nor a list of ints their bytes).
    with pytest.raises(TypeError, match="bytes-like"):
        call(people, value)
    assert list(people) == [person(n, name) for n, name in sorted(PEOPLE)]


def test_bytes_like_records_of_each_kind(people):
    record = person(5, "Fischer")
    for kind in (bytes, bytearray, memoryview):
        people.insert(kind(record))
        assert people.find(0, kind(record)) == record
        people.delete(0, kind(record))
    assert len(people) == len(PEOPLE)


def test_file_full(people):
    people.insert(person(10, "Fuenf"))
    for n in range(3):
        people.insert(person(20 + n, "Mehr"))
    with pytest.raises(quelma.FileFull) as full:
        people.insert(person(30, "Zuviel"))
    assert full.value.status == 4 and len(people) == 8


def test_errors_carry_status_and_the_reason(people):
    with pytest.raises(quelma.FileNotFound) as missing:
        quelma.open("nothere")
    assert (missing.value.status, missing.value.message) == (1, "there is no data file nothere.dat")
    with pytest.raises(quelma.BadKeyNumber) as bad:
        people.scan(2)
    assert bad.value.status == 9 and isinstance(bad.value, IndexError)
    people.close()
    people.close()  # a second close does nothing
    with pytest.raises(quelma.IsamError) as closed:
        people.find(0, person(1, ""))
    assert closed.value.status == 2


@pytest.mark.parametrize("damage, kind, said", [
    (lambda: os.remove("people.idx"), quelma.CannotOpen,
     "the index file people.idx is missing; reorganizing rebuilds it from the records "
     "(isamtool compact people)"),
    (lambda: os.truncate("people.dat", 220), quelma.CannotOpen,
     "isamtool dump --salvage people | isamtool load people --replace"),
    (lambda: _poke("people.dat", 36, b"\1\0"), quelma.FileDirty,
     "people is dirty: a program ended while changing it; reorganizing repairs it"),
])
def test_an_error_says_why_as_the_files_show_it(people, damage, kind, said):
    people.insert(person(1, "Eins"))
    people.close()
    damage()
    with pytest.raises(kind) as failed:
        quelma.open("people")
    assert said in str(failed.value)


def _poke(name, at, data):
    with open(name, "r+b") as f:
        f.seek(at)
        f.write(data)


def test_a_change_through_a_read_only_file_says_so(people):
    people.close()
    with quelma.open("people", readonly=True) as f, pytest.raises(quelma.IsamError) as refused:
        f.insert(person(1, "Eins"))
    assert refused.value.message == "attempt to write a read-only record file: it was opened read-only"


def test_long_and_dos_names():
    quelma.create("a_name_longer_than_seventeen", maxrec=4, keys=[("signed", 0, 2)])
    with pytest.raises(quelma.FileNotFound):
        quelma.open("a_name_longer_than_sevent")  # never the file of its first 17 characters
    with quelma.open("a_name_longer_than_seventeen") as f:
        f.insert(person(1, "x"))
    os.mkdir("DATA")
    quelma.create("DATA\\People", maxrec=4, keys=[("signed", 0, 2)])
    with quelma.open("data\\PEOPLE") as f:
        f.insert(person(1, "x"))
    assert sorted(os.listdir("DATA")) == ["People.dat", "People.idx"]


KILLED_WRITER = """
import os, quelma
f = quelma.open("people")
f.insert(bytes([9, 0]) + b"Killed".ljust(22, bytes(1)))
os._exit(0)  # dies before the close saves the index
"""


def test_dirty_file_is_refused_until_reorganized(people):
    people.close()
    subprocess.run([sys.executable, "-c", KILLED_WRITER], check=True, env=os.environ)
    with pytest.raises(quelma.FileDirty) as dirty:
        quelma.open("people")
    assert dirty.value.status == 12
    quelma.reorganize("people")
    with quelma.open("people") as f:
        assert names(f.scan(1)) == ["Adler", "Becker", "Killed", "mueller", "Weber"]


def test_reorganize_gives_back_deleted_space():
    quelma.create("notes", maxrec=50, keys=[("unsigned", 0, 2)])
    with quelma.open("notes") as f:
        for n in range(40):
            f.insert(n.to_bytes(2, "little") + bytes(500))
        for record in list(f.scan(0))[::2]:
            f.delete(0, record)
    before = os.path.getsize("notes.dat")
    quelma.reorganize("NOTES")
    assert os.path.getsize("notes.dat") < before / 2 + 600
    with quelma.open("notes") as f:
        assert [int.from_bytes(r[:2], "little") for r in f] == list(range(1, 40, 2))


def write_people(sync: bool) -> None:
    """Every call that writes a file: creation (new and replacing), inserts, a flush, a
    delete and an update, a reorganization and a load."""
    quelma.create("people", reclen=24, maxrec=8, keys=[("signed", 0, 2), ("nocase", 2, 20)],
                  sync=sync)
    with quelma.open("people", sync=sync) as f:
        for number, name in PEOPLE:
            f.insert(person(number, name))
        f.flush()
        f.delete(0, person(-1, "mueller"))
        f.update(0, person(3, "Wagner"))
    quelma.reorganize("people", sync=sync)
    quelma.create("other", maxrec=2, keys=[("bytes", 0, 1)], sync=sync)
    quelma.create("other", maxrec=3, keys=[("bytes", 0, 2)], replace=True, sync=sync)
    quelma.load("copy", quelma.dump("people", key=1), sync=sync)


def test_without_sync_the_files_are_the_same(in_tmp, monkeypatch):
    files = {}
    for sync in (True, False):
        (in_tmp / str(sync)).mkdir()
        monkeypatch.chdir(in_tmp / str(sync))
        write_people(sync)
        files[sync] = {path.name: path.read_bytes() for path in sorted(Path().iterdir())}
        for name in ("people", "copy"):
            with quelma.open(name) as f:
                assert names(f.scan(1)) == ["Adler", "Becker", "Wagner"], (sync, name)
    assert list(files[True]) == ["copy.dat", "copy.idx", "other.dat", "other.idx",
                                 "people.dat", "people.idx"]
    assert files[False] == files[True]


def spy_on_flags(monkeypatch) -> list[tuple[str, int]]:
    """The library's calls that take flags, each with the flags it gets, as they are made."""
    lib = _library.library().lib
    seen: list[tuple[str, int]] = []
    for name in ("isam_open_at", "isam_open_or_create_at", "isam_create_at", "isam_reorganize_at"):
        def spy(*arguments, real=getattr(lib, name), name=name):
            seen.append((name, arguments[-1]))
            return real(*arguments)
        monkeypatch.setattr(lib, name, spy)
    return seen


def cli_load(**sync: bool) -> None:
    assert cli.main(["load", "new"] + ["--no-sync"] * len(sync)) == 0


KEYS = [("signed", 0, 2)]
SYNC_CALLS = {  # each with the calls that write, of those it makes
    "open": (lambda **sync: quelma.open("people", **sync).close(), {"isam_open_at"}),
    "create": (lambda **sync: quelma.create("new", maxrec=2, keys=KEYS, **sync),
               {"isam_open_or_create_at"}),
    "replace": (lambda **sync: quelma.create("people", maxrec=2, keys=KEYS, replace=True, **sync),
                {"isam_create_at"}),
    "reorganize": (lambda **sync: quelma.reorganize("people", **sync), {"isam_reorganize_at"}),
    "load": (lambda **sync: quelma.load("new", quelma.dump("people"), **sync),
             {"isam_open_or_create_at", "isam_open_at"}),
    "python3 -m quelma load": (cli_load, {"isam_open_or_create_at", "isam_open_at"}),
}


@pytest.mark.parametrize("sync", [True, False], ids=["default", "sync=False"])
@pytest.mark.parametrize("call, writers", SYNC_CALLS.values(), ids=SYNC_CALLS.keys())
def test_sync_false_reaches_every_call_that_writes(people, monkeypatch, call, writers, sync):
    people.close()
    monkeypatch.setattr(sys, "stdin", io.StringIO("".join(quelma.dump("people"))))  # for the CLI
    seen = spy_on_flags(monkeypatch)
    call(**({} if sync else {"sync": False}))
    writing = [(name, flags) for name, flags in seen if not flags & READ_ONLY]
    assert {name for name, _ in writing} == writers, seen
    assert [bool(flags & NO_SYNC) for _, flags in writing] == [not sync] * len(writing), seen


@pytest.mark.parametrize("interruption, interrupted", [
    (lambda f: f.find(0, person(3, "")), True),          # moves key 0
    (lambda f: f.insert(person(5, "Neu")), True),        # a write moves every key
    (lambda f: f.delete(1, person(3, "Weber")), True),
    (lambda f: list(f.scan(0)), True),                   # a second scan of key 0
    (lambda f: f.find(1, person(0, "Weber")), False),    # key 1 only: key 0 stays put
    (lambda f: f.close(), True),
])
def test_scan_interrupted_says_so(people, interruption, interrupted):
    scan = people.scan(0)
    first = next(scan)
    interruption(people)
    if interrupted:
        with pytest.raises(quelma.ScanInterrupted):
            next(scan)
    else:
        assert [first] + list(scan) == list(people.scan(0))


def test_threads_never_see_each_others_status(people):
    """A miss in one thread and hits in another: each must see its own outcome."""
    quelma.create("other", reclen=24, maxrec=8, keys=[("signed", 0, 2)])
    wrong: list[str] = []

    def misses(f):
        for _ in range(10000):
            if f.get(0, person(100, "")) is not None:
                wrong.append("a miss was reported as a hit")

    def hits(f):
        for _ in range(10000):
            try:
                f.find(0, person(1, ""))
            except quelma.RecordNotFound:
                wrong.append("a hit was reported as a miss")

    with quelma.open("other") as other:
        other.insert(person(1, "x"))
        threads = [threading.Thread(target=misses, args=(people,)),
                   threading.Thread(target=hits, args=(other,))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    assert wrong == []
