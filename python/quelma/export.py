# SPDX-License-Identifier: MIT
"""Records and pages as JSON-ready rows and as SQLite tables, and records back from such a
table. Beside each table of records the table ``record_files`` keeps the file's definition
(``table_name``, ``reclen``, ``maxrec``, ``keys``: the dump's keys as JSON text), as
``isamtool export`` writes it, so that the table loads back into the same record file."""

from __future__ import annotations

import base64
import json
import os
import sqlite3
from collections.abc import Iterable, Iterator
from typing import Any

from .dump import key_objects, parse_keys
from .keys import Key, decode_key
from .pages import Page

DEFINITIONS = "record_files"

Row = dict[str, Any]


def record_row(keys: tuple[Key, ...], record: bytes) -> Row:
    """A record as JSON: each key's value decoded by its type, the data in base64."""
    row: Row = {f"key{n}": decode_key(key, record) for n, key in enumerate(keys)}
    row["data"] = base64.b64encode(record).decode("ascii")
    return row


def page_row(page: Page) -> Row:
    """A page as JSON: :meth:`Page.as_dict`."""
    return page.as_dict()


def _integer_fits(key: Key) -> bool:
    # SQLite integers are signed 64-bit; wider values are stored as decimal text.
    return key.length <= 8 if key.type == "signed" else key.length <= 7


def _key_columns(number: int, key: Key) -> list[tuple[str, str]]:
    """(column, declared type) of one key."""
    name = f"key{number}"
    if key.type == "page":
        return [(f"{name}_hostid", "INTEGER"), (f"{name}_page", "INTEGER"), (f"{name}_frame", "TEXT")]
    if key.type in ("signed", "unsigned"):
        return [(name, "INTEGER" if _integer_fits(key) else "TEXT")]
    return [(name, "TEXT" if key.type == "nocase" else "BLOB")]


def _key_values(number: int, key: Key, record: bytes) -> list[Any]:
    value = decode_key(key, record)
    if isinstance(value, dict):
        return [value["hostid"], value["page"], value["frame"]]
    if key.type in ("signed", "unsigned"):
        return [value if _integer_fits(key) else str(value)]
    if key.type == "nocase":
        return [value]
    return [key.field(record)]


MODES = ("new", "replace", "append")


def _quoted(name: str) -> str:
    """An SQL identifier for any name: a table name given by the user stays a name."""
    return '"' + name.replace('"', '""') + '"'


def _record_definition(connection: sqlite3.Connection, table: str, mode: str,
                       definition: tuple[int, int, tuple[Key, ...]]) -> None:
    """The table's row of record_files: made or replaced with the table; when appending, the
    one there must be of the same records (its maxrec grows to this file's, if larger)."""
    reclen, maxrec, keys = definition
    text = json.dumps(key_objects(keys), separators=(",", ":"))
    connection.execute(f"CREATE TABLE IF NOT EXISTS {DEFINITIONS} (table_name TEXT NOT NULL, "
                       "reclen INTEGER NOT NULL, maxrec INTEGER NOT NULL, keys TEXT NOT NULL)")
    found = connection.execute(f"SELECT reclen, maxrec, keys FROM {DEFINITIONS} WHERE table_name = ?",
                               (table,)).fetchone()
    if mode == "append" and found:
        if (found[0], found[2]) != (reclen, text):
            raise ValueError(f"table {table} holds records of another record length or other keys; "
                             "replace it")
        maxrec = max(maxrec, found[1])
    connection.execute(f"DELETE FROM {DEFINITIONS} WHERE table_name = ?", (table,))
    connection.execute(f"INSERT INTO {DEFINITIONS} VALUES (?, ?, ?, ?)", (table, reclen, maxrec, text))


def _write_table(path: str, table: str, columns: list[tuple[str, str]], rows: Iterable[list[Any]],
                 indexed: list[str], mode: str = "new",
                 definition: tuple[int, int, tuple[Key, ...]] | None = None) -> int:
    """Creates the table in the database and fills it in one transaction; returns the rows.

    ``mode`` "new" refuses a table that exists, "replace" drops it first, "append" adds the
    rows to it (creating it when missing). Nothing is left behind on failure: the
    transaction is rolled back, and a database file this call created is removed again.
    """
    if mode not in MODES:
        raise ValueError(f"mode must be one of {', '.join(MODES)}")
    existed = os.path.exists(path)
    connection = sqlite3.connect(path)
    count = 0
    name_of = _quoted(table)
    try:
        with connection:
            if mode == "replace":
                connection.execute(f"DROP TABLE IF EXISTS {name_of}")
            declared = ", ".join(f"{_quoted(name)} {kind}" for name, kind in columns)
            maybe = "IF NOT EXISTS " if mode == "append" else ""
            connection.execute(f"CREATE TABLE {maybe}{name_of} ({declared})")
            if definition is not None:
                _record_definition(connection, table, mode, definition)
            marks = ", ".join("?" for _ in columns)
            for row in rows:
                connection.execute(f"INSERT INTO {name_of} VALUES ({marks})", row)
                count += 1
            for name in indexed:
                index = _quoted(f"{table}_{name}")
                connection.execute(f"CREATE INDEX IF NOT EXISTS {index} ON {name_of} ({_quoted(name)})")
    except BaseException:
        connection.close()
        if not existed:
            os.remove(path)
        raise
    connection.close()
    return count


def records_to_sqlite(path: str, keys: tuple[Key, ...], records: Iterator[bytes],
                      table: str = "records", mode: str = "new", *,
                      reclen: int | None = None, maxrec: int | None = None) -> int:
    """Writes the records into table ``table`` (new by default, see ``_write_table``): key
    columns, then the data as a blob; with ``reclen`` and ``maxrec`` the definition too, in
    record_files, for :func:`records_from_sqlite`."""
    columns = [column for n, key in enumerate(keys) for column in _key_columns(n, key)]
    rows = ([v for n, key in enumerate(keys) for v in _key_values(n, key, r)] + [r] for r in records)
    indexed = [name for name, _ in columns]
    definition = None if reclen is None or maxrec is None else (reclen, maxrec, keys)
    return _write_table(path, table, columns + [("data", "BLOB")], rows, indexed, mode, definition)


def records_from_sqlite(path: str, table: str = "records") -> tuple[int, int, list[Key], list[bytes]]:
    """The definition (reclen, maxrec, keys) and the records of a table that
    :func:`records_to_sqlite` (or ``isamtool export``) wrote, in the table's row order.
    Refuses (ValueError) a row whose key columns differ from the values in its data: the
    data is what is loaded, and an edited key column must not be dropped without a word."""
    if not os.path.exists(path):
        raise FileNotFoundError(f"no database {path}")
    connection = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    try:
        present = [row[1] for row in connection.execute(f"PRAGMA table_info({_quoted(table)})")]
        if not present:
            raise ValueError(f"no table {table} in {path}")
        if "data" not in present:
            raise ValueError(f"table {table} has no column data: it is not a table of records "
                             "that an export wrote")
        defined = connection.execute(f"SELECT name FROM sqlite_master WHERE name = ?",
                                     (DEFINITIONS,)).fetchone()
        found = defined and connection.execute(
            f"SELECT reclen, maxrec, keys FROM {DEFINITIONS} WHERE table_name = ?", (table,)).fetchone()
        if not found:
            raise ValueError(f"the database holds no definition of table {table} (its row of the "
                             f"table {DEFINITIONS}, which an export writes beside it)")
        reclen, maxrec, text = found
        try:
            keys = parse_keys(json.loads(text))
        except ValueError as error:
            raise ValueError(f"the definition of table {table} in {DEFINITIONS}: {error}") from None
        checked = [(name, n, at) for n, key in enumerate(keys)
                   for at, (name, _) in enumerate(_key_columns(n, key)) if name in present]
        selected = ", ".join(["rowid", "data"] + [_quoted(name) for name, _, _ in checked])
        records = []
        for number, (rowid, data, *cells) in enumerate(
                connection.execute(f"SELECT {selected} FROM {_quoted(table)} ORDER BY rowid"), 1):
            where = f"table {table}, row {number} (rowid {rowid})"
            if not isinstance(data, bytes):
                raise ValueError(f"{where}: data is {data!r}, not a record's bytes (a BLOB)")
            for (name, n, at), cell in zip(checked, cells):
                wanted = _key_values(n, keys[n], data)[at]
                if cell != wanted or type(cell) is not type(wanted):
                    raise ValueError(f"{where}: {name} says {cell!r}, but the data holds {wanted!r}")
            records.append(data)
        return reclen, maxrec, keys, records
    finally:
        connection.close()


def pages_to_sqlite(path: str, pages: Iterator[Page], table: str = "pages",
                    mode: str = "new") -> int:
    """Writes the pages into table ``table`` (new by default), one column per field.

    ``lastaccess`` is UTC text in SQLite's own format ("YYYY-MM-DD HH:MM:SS").
    """
    columns = [("hostid", "INTEGER"), ("page", "INTEGER"), ("frame", "TEXT"),
               ("lastaccess", "TEXT"), ("pagever", "INTEGER"), ("inclver", "INTEGER"),
               ("content", "BLOB")]
    rows = ([p.hostid, p.page, p.frame, p.lastaccess.strftime("%Y-%m-%d %H:%M:%S"),
             p.pagever, p.inclver, p.content] for p in pages)
    return _write_table(path, table, columns, rows, ["lastaccess"], mode)
