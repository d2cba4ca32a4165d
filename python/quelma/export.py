"""Records and pages as JSON-ready rows and as SQLite tables."""

from __future__ import annotations

import base64
import os
import sqlite3
from collections.abc import Iterable, Iterator
from typing import Any

from .keys import Key, decode_key
from .pages import Page

Row = dict[str, Any]


def record_row(keys: tuple[Key, ...], record: bytes) -> Row:
    """A record as JSON: each key's value decoded by its type, the data in base64."""
    row: Row = {f"key{n}": decode_key(key, record) for n, key in enumerate(keys)}
    row["data"] = base64.b64encode(record).decode("ascii")
    return row


def page_row(page: Page) -> Row:
    """A page as JSON: its fields, the last access in ISO 8601 (UTC), the content's length."""
    return {
        "hostid": page.hostid,
        "page": page.page,
        "frame": page.frame,
        "lastaccess": page.lastaccess.strftime("%Y-%m-%dT%H:%M:%SZ"),
        "pagever": page.pagever,
        "inclver": page.inclver,
        "length": len(page.content),
    }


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


def _write_table(path: str, table: str, columns: list[tuple[str, str]], rows: Iterable[list[Any]],
                 indexed: list[str], mode: str = "new") -> int:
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
                      table: str = "records", mode: str = "new") -> int:
    """Writes the records into table ``table`` (new by default, see ``_write_table``): key
    columns, then the data as a blob."""
    columns = [column for n, key in enumerate(keys) for column in _key_columns(n, key)]
    rows = ([v for n, key in enumerate(keys) for v in _key_values(n, key, r)] + [r] for r in records)
    indexed = [name for name, _ in columns]
    return _write_table(path, table, columns + [("data", "BLOB")], rows, indexed, mode)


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
