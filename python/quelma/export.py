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


def _write_table(path: str, table: str, columns: list[tuple[str, str]], rows: Iterable[list[Any]],
                 indexed: list[str]) -> int:
    """Creates the table in the database and fills it in one transaction; returns the rows.

    Nothing is left behind on failure: the transaction is rolled back, and a database file
    this call created is removed again.
    """
    existed = os.path.exists(path)
    connection = sqlite3.connect(path)
    count = 0
    try:
        with connection:
            declared = ", ".join(f'"{name}" {kind}' for name, kind in columns)
            connection.execute(f'CREATE TABLE "{table}" ({declared})')
            marks = ", ".join("?" for _ in columns)
            for row in rows:
                connection.execute(f'INSERT INTO "{table}" VALUES ({marks})', row)
                count += 1
            for name in indexed:
                connection.execute(f'CREATE INDEX "{table}_{name}" ON "{table}" ("{name}")')
    except BaseException:
        connection.close()
        if not existed:
            os.remove(path)
        raise
    connection.close()
    return count


def records_to_sqlite(path: str, keys: tuple[Key, ...], records: Iterator[bytes]) -> int:
    """Writes the records into a new table "records": key columns, then the data as a blob."""
    columns = [column for n, key in enumerate(keys) for column in _key_columns(n, key)]
    rows = ([v for n, key in enumerate(keys) for v in _key_values(n, key, r)] + [r] for r in records)
    indexed = [name for name, _ in columns]
    return _write_table(path, "records", columns + [("data", "BLOB")], rows, indexed)


def pages_to_sqlite(path: str, pages: Iterator[Page]) -> int:
    """Writes the pages into a new table "pages", one column per field.

    ``lastaccess`` is UTC text in SQLite's own format ("YYYY-MM-DD HH:MM:SS").
    """
    columns = [("hostid", "INTEGER"), ("page", "INTEGER"), ("frame", "TEXT"),
               ("lastaccess", "TEXT"), ("pagever", "INTEGER"), ("inclver", "INTEGER"),
               ("content", "BLOB")]
    rows = ([p.hostid, p.page, p.frame, p.lastaccess.strftime("%Y-%m-%d %H:%M:%S"),
             p.pagever, p.inclver, p.content] for p in pages)
    return _write_table(path, "pages", columns, rows, ["lastaccess"])
