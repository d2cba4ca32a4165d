# SPDX-License-Identifier: MIT
"""Dumps: a record file as JSON lines, the format ``isamtool dump`` writes and ``isamtool load``
reads. The first line is the definition (``reclen``, ``maxrec``, ``keys``, ``nrec``, ``order``),
then one line per record: its ``offset`` in the data file, its ``length`` and its ``data`` in
base64. ``load`` needs only each record's ``data``.
"""

from __future__ import annotations

import base64
import binascii
import json
from collections.abc import Iterable, Iterator
from typing import Any

from ._file import IsamFile, Name
from .keys import Key

_COMPACT = {"separators": (",", ":"), "ensure_ascii": False}


def _line(value: dict[str, Any]) -> str:
    return json.dumps(value, **_COMPACT) + "\n"  # type: ignore[arg-type]


def key_objects(keys: Iterable[Key]) -> list[dict[str, Any]]:
    """The keys as a dump's definition lists them."""
    return [{"type": k.type if not k.type.isdigit() else int(k.type), "offset": k.offset,
             "length": k.length, "attr": k.attr} for k in keys]


def parse_keys(keys: Any) -> list[Key]:
    """The keys of a dump's definition (ValueError when they are not key objects)."""
    if not isinstance(keys, list) or not all(isinstance(k, dict) for k in keys):
        raise ValueError('"keys" must be a list of key objects')
    try:
        return [Key(k["type"], k["offset"], k["length"], k.get("attr", 0)) for k in keys]
    except KeyError as missing:
        raise ValueError(f"a key needs {missing}") from None


def definition(file: IsamFile) -> dict[str, Any]:
    """The file's definition as a dump's first line holds it (without count and order)."""
    return {"reclen": file.reclen, "maxrec": file.record_max, "keys": key_objects(file.keys)}


def dump_lines(file: IsamFile, key: int | None = None) -> Iterator[str]:
    """The dump of an open file: in file order, or in key ``key``'s order."""
    if key is not None:
        file._key(key)  # refused before any line is written
    return _lines(file, key)


def _lines(file: IsamFile, key: int | None) -> Iterator[str]:
    head = definition(file)
    head["nrec"] = file.record_count
    head["order"] = "file" if key is None else f"key {key}"
    yield _line(head)
    if not file.keys:
        return
    placed: Iterable[tuple[int, bytes]] = file._scan_placed(key or 0)
    if key is None:
        placed = sorted(placed)
    for offset, record in placed:
        yield _line({"offset": offset, "length": len(record),
                     "data": base64.b64encode(record).decode("ascii")})


def _record(line: dict[str, Any]) -> bytes:
    data = line.get("data") if isinstance(line, dict) else None
    try:
        if not isinstance(data, str):
            raise ValueError
        record = base64.b64decode(data, validate=True)
    except (ValueError, binascii.Error):
        raise ValueError('a record needs "data", its bytes in base64') from None
    length = line.get("length", len(record))
    if isinstance(length, bool) or length != len(record):
        raise ValueError('"length" differs from the length of "data"')
    return record


def _definition(line: Any) -> tuple[int, int, list[Key]]:
    if not isinstance(line, dict):
        raise ValueError("the first line must be the file's definition, a JSON object")
    return line.get("reclen", -1), line.get("maxrec", -1), parse_keys(line.get("keys"))


def read_dump(lines: Iterable[str]) -> tuple[int, int, list[Key], list[bytes]]:
    """The definition (reclen, maxrec, keys) and the records of a dump; empty lines are skipped."""
    head: tuple[int, int, list[Key]] | None = None
    records: list[bytes] = []
    for number, text in enumerate(lines, 1):
        if not text.strip():
            continue
        try:
            value = json.loads(text)
            if head is None:
                head = _definition(value)
            else:
                records.append(_record(value))
        except ValueError as error:
            raise ValueError(f"dump line {number}: {error}") from None
    if head is None:
        raise ValueError("the dump is empty")
    return (*head, records)
