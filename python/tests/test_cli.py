# SPDX-License-Identifier: MIT
"""python -m quelma: JSON lines, SQLite export read back, exit status."""

from __future__ import annotations

import base64
import json
import os
import shutil
import sqlite3
import subprocess
import sys
from pathlib import Path

import pytest

import quelma
from conftest import person, tool


def run(*arguments: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "quelma", *arguments], capture_output=True, text=True)


def lines(result: subprocess.CompletedProcess) -> list[dict]:
    assert result.returncode == 0, result.stderr
    return [json.loads(line) for line in result.stdout.splitlines()]


def test_info_and_dump(people):
    people.close()
    [info] = lines(run("info", "people"))
    assert info == {"name": "people", "reclen": 24, "maxrec": 8, "nrec": 4, "keys": [
        {"type": "signed", "offset": 0, "length": 2, "attr": 0},
        {"type": "nocase", "offset": 2, "length": 20, "attr": 0}]}
    head, *dumped = lines(run("dump", "people", "--key", "1"))
    assert head == {**{k: v for k, v in info.items() if k != "name"}, "order": "key 1"}
    assert [base64.b64decode(r["data"]) for r in dumped] == \
        [person(2, "Adler"), person(1, "Becker"), person(-1, "mueller"), person(3, "Weber")]
    assert [r["offset"] for r in dumped] == [208, 304, 240, 272]  # 24 bytes and a frame head each


def test_key_values_decoded_by_type():
    keys = [("unsigned", 0, 2), ("bytes", 2, 2), ("page", 4, 6), ("none", 0, 1), ("unsigned", 10, 8)]
    quelma.create("kinds", maxrec=2, keys=keys)
    record = bytes([0xFF, 0xFF, 0xAB, 0x01, 0x0A]) + (123).to_bytes(4, "little") + b"c" + bytes([0xFF] * 8)
    with quelma.open("kinds") as f:
        f.insert(record)
    head, row = lines(run("dump", "kinds"))
    assert [k["type"] for k in head["keys"]] == ["unsigned", "bytes", "page", "none", "unsigned"]
    assert base64.b64decode(row["data"]) == record and row["length"] == len(record)
    assert run("dump", "kinds", "--to-sqlite", "kinds.db").returncode == 0
    with sqlite3.connect("kinds.db") as db:
        [stored] = db.execute("SELECT * FROM records").fetchall()
    assert stored == (65535, b"\xab\x01", 10, 123, "c", b"\xff", str(2**64 - 1), record)


def test_records_to_sqlite_read_back(people):
    people.close()
    result = run("dump", "people", "--to-sqlite", "people.db")
    assert result.returncode == 0, result.stderr
    with sqlite3.connect("people.db") as db:
        rows = db.execute("SELECT key0, key1, data FROM records WHERE key0 > 0 ORDER BY key1").fetchall()
    assert rows == [(2, "Adler", person(2, "Adler")), (1, "Becker", person(1, "Becker")),
                    (3, "Weber", person(3, "Weber"))]


def test_a_second_export_names_its_table_or_replaces_or_appends(people):
    people.close()
    assert run("dump", "people", "--to-sqlite", "people.db").returncode == 0
    with sqlite3.connect("people.db") as db:
        n = db.execute("SELECT count(*) FROM records").fetchone()[0]
    assert run("dump", "people", "--to-sqlite", "people.db").returncode != 0  # table exists
    odd = 'x"; DROP TABLE records; --'
    for extra in (["--table", odd], ["--append"], ["--replace", "--table", odd]):
        result = run("dump", "people", "--to-sqlite", "people.db", *extra)
        assert result.returncode == 0, result.stderr
    with sqlite3.connect("people.db") as db:
        counts = {table: db.execute(f'SELECT count(*) FROM "{table.replace(chr(34), 2 * chr(34))}"')
                  .fetchone()[0] for (table,) in db.execute("SELECT name FROM sqlite_master "
                                                            "WHERE type = 'table'")}
    assert counts == {"records": 2 * n, odd: n, "record_files": 2}  # a definition per table


def isamtool(*arguments: str) -> subprocess.CompletedProcess:
    return subprocess.run([tool("QUELMA_ISAMTOOL"), *arguments], capture_output=True, text=True)


EXPORTERS = {"quelma": lambda base, db: run("dump", base, "--to-sqlite", db),
             "isamtool": lambda base, db: isamtool("export", base, "--sqlite", db)}
LOADERS = {"quelma": lambda base, db: run("load", base, "--from-sqlite", db),
           "isamtool": lambda base, db: isamtool("load", base, "--from-sqlite", db)}


@pytest.mark.parametrize("loader", LOADERS)
@pytest.mark.parametrize("exporter", EXPORTERS)
def test_sqlite_export_loads_back_into_the_same_file(people, exporter, loader):
    people.delete(0, person(-1, "mueller"))
    people.close()
    quelma.create("notes", maxrec=9, keys=[("unsigned", 0, 2, 5), ("page", 2, 6)])
    with quelma.open("notes") as notes:
        for n in range(3):
            notes.insert(n.to_bytes(2, "little") + bytes([n, 1, 0, 0, 0]) + b"x" + bytes(n * 50))
    for base in ("people", "notes"):
        exported = EXPORTERS[exporter](base, f"{base}.db")
        assert exported.returncode == 0, exported.stderr
        loaded = LOADERS[loader](f"{base}2", f"{base}.db")
        assert loaded.returncode == 0, loaded.stderr
        with quelma.open(base) as original, quelma.open(f"{base}2") as copy:
            assert (copy.reclen, copy.record_max, copy.keys) == \
                (original.reclen, original.record_max, original.keys)
            assert list(copy.scan(1)) == list(original.scan(1))


def test_both_exports_keep_the_same_definition(people):
    people.close()
    assert EXPORTERS["quelma"]("people", "a.db").returncode == 0
    assert EXPORTERS["isamtool"]("people", "b.db").returncode == 0
    rows = []
    for db_path in ("a.db", "b.db"):
        with sqlite3.connect(db_path) as db:
            rows.append(db.execute("SELECT * FROM record_files").fetchall())
        db.close()
    keys = json.dumps(json.loads(next(quelma.dump("people")))["keys"], separators=(",", ":"))
    assert rows[0] == rows[1] == [("records", 24, 8, keys)]


@pytest.mark.parametrize("change, table, message", [
    ("UPDATE records SET key1 = 'Wagner' WHERE key0 = 3", "records", "key1 says 'Wagner'"),
    ("UPDATE records SET data = NULL WHERE key0 = 3", "records", "data is None"),
    ("DELETE FROM record_files", "records", "no definition of table records"),
    ("CREATE TABLE other (key0 INTEGER)", "other", "has no column data"),
    ("", "missing", "no table missing"),
])
def test_sqlite_load_refuses_before_any_file_is_made(people, change, table, message):
    people.close()
    assert run("dump", "people", "--to-sqlite", "people.db").returncode == 0
    if change:
        with sqlite3.connect("people.db") as db:
            db.execute(change)
        db.close()
    result = run("load", "copy", "--from-sqlite", "people.db", "--table", table)
    assert result.returncode == 1 and message in result.stderr, result.stderr
    assert not os.path.exists("copy.dat")
    with pytest.raises(FileNotFoundError):
        quelma.from_sqlite("copy", "nothere.db")
    assert not os.path.exists("nothere.db")


def test_replace_is_the_one_option_and_force_still_works(people):
    people.close()
    dumped = "".join(quelma.dump("people"))
    for arguments in (["load", "people"], ["load", "people", "--replace"], ["load", "people", "--force"]):
        result = subprocess.run([sys.executable, "-m", "quelma", *arguments], input=dumped,
                                capture_output=True, text=True)
        assert (result.returncode == 0) == (arguments[-1] != "people"), result.stderr
    assert "--replace" in run("load", "--help").stdout and "--force" not in run("load", "--help").stdout


def test_pages_to_sqlite_read_back(sample_pages):
    result = run("pages", "--order", "lastaccess", "--to-sqlite", "pages.db")
    assert result.returncode == 0, result.stderr
    with sqlite3.connect("pages.db") as db:
        rows = db.execute("SELECT hostid, page, frame, lastaccess, pagever, inclver, content "
                          "FROM pages ORDER BY rowid").fetchall()
    expected = [(p.hostid, p.page, p.frame, p.lastaccess.strftime("%Y-%m-%d %H:%M:%S"),
                 p.pagever, p.inclver, p.content) for p in quelma.pages(order="lastaccess")]
    assert rows == expected and len(rows) == 200


def test_existing_table_is_never_touched(people):
    people.close()
    with sqlite3.connect("mine.db") as db:
        db.execute("CREATE TABLE records (mine TEXT)")
        db.execute("INSERT INTO records VALUES ('keep me')")
    db.close()
    result = run("dump", "people", "--to-sqlite", "mine.db")
    assert result.returncode == 1 and "already exists" in result.stderr
    with sqlite3.connect("mine.db") as db:
        assert db.execute("SELECT * FROM records").fetchall() == [("keep me",)]
    db.close()


@pytest.mark.parametrize("arguments, status", [
    (("info", "nothere"), 2),
    (("info",), 64),
    (("dump", "people", "--key", "5"), 1),
    (("shred", "people"), 64),
])
def test_exit_status(people, arguments, status):
    people.close()
    result = run(*arguments)
    assert result.returncode == status and result.stdout == ""
    assert result.stderr


def test_dirty_file_cannot_be_read(people):
    people.close()
    with open("people.dat", "r+b") as data:  # the header's dirty word
        data.seek(36)
        data.write(b"\1\0")
    result = run("info", "people")
    assert result.returncode == 2 and "people is dirty" in result.stderr
    assert "isamtool compact people" in result.stderr  # and the way to repair it


def test_library_lookup(tmp_path):
    """$QUELMA_ISAM_LIB first, then beside the package; a clear error names every place tried."""
    package = tmp_path / "site" / "quelma"
    shutil.copytree(Path(quelma.__file__).parent, package, ignore=shutil.ignore_patterns("__pycache__"))
    environment = {**os.environ, "PYTHONPATH": str(package.parent)}
    probe = [sys.executable, "-c", "import quelma; quelma.create('x', maxrec=1, keys=[])"]
    environment["QUELMA_ISAM_LIB"] = str(tmp_path / "missing.so")
    failed = subprocess.run(probe, env=environment, capture_output=True, text=True)
    assert failed.returncode != 0
    for place in ("$QUELMA_ISAM_LIB", "beside the package", "the system loader"):
        assert place in failed.stderr
    shutil.copy(os.environ["QUELMA_ISAM_LIB"], package / "libquelma-isam.so.1")
    del environment["QUELMA_ISAM_LIB"]
    subprocess.run(probe, env=environment, check=True)
    assert os.path.exists("x.dat")


def test_library_found_in_the_prefix_installed_into(tmp_path):
    """An installed package looks in its prefix's library folder (written at the install)
    before the system's loader; $QUELMA_ISAM_LIB still comes first."""
    package = tmp_path / "prefix" / "lib" / "python3" / "site-packages" / "quelma"
    shutil.copytree(Path(quelma.__file__).parent, package, ignore=shutil.ignore_patterns("__pycache__"))
    library_dir = tmp_path / "prefix" / "lib" / "x86_64-linux-gnu"
    library_dir.mkdir()
    shutil.copy(os.environ["QUELMA_ISAM_LIB"], library_dir / "libquelma-isam.so.1")
    (package / "_version.py").write_text(f'VERSION = "1.2.3"\nLIBRARY_DIR = "{library_dir}"\n')
    environment = {k: v for k, v in os.environ.items() if k != "QUELMA_ISAM_LIB"}
    environment["PYTHONPATH"] = str(package.parent)
    probe = [sys.executable, "-c", "import quelma._library as L; print(L.library().lib._name)"]
    found = subprocess.run(probe, env=environment, capture_output=True, text=True, cwd=tmp_path)
    assert found.stdout == f"{library_dir / 'libquelma-isam.so.1'}\n", found.stderr
    (library_dir / "libquelma-isam.so.1").unlink()
    failed = subprocess.run(probe, env=environment, capture_output=True, text=True, cwd=tmp_path)
    assert f"the install's library folder: no {library_dir}" in failed.stderr \
        or failed.stdout == "libquelma-isam.so.1\n"  # a system that has the library installed


def test_version(tmp_path):
    """From the sources the library tells the version; installed, the written one does,
    with no library needed."""
    result = run("--version")
    assert result.returncode == 0 and result.stdout == f"quelma {quelma.library_version()}\n"
    package = tmp_path / "site" / "quelma"
    shutil.copytree(Path(quelma.__file__).parent, package, ignore=shutil.ignore_patterns("__pycache__"))
    (package / "_version.py").write_text('VERSION = "9.8.7"\n')
    environment = {**os.environ, "PYTHONPATH": str(package.parent),
                   "QUELMA_ISAM_LIB": str(tmp_path / "missing.so")}
    installed = subprocess.run([sys.executable, "-m", "quelma", "--version"], env=environment,
                               capture_output=True, text=True, cwd=tmp_path)
    assert (installed.returncode, installed.stdout) == (0, "quelma 9.8.7\n")
