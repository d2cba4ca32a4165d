# SPDX-License-Identifier: MIT
"""Record layouts: the fields of a file's records, declared once as a ``struct`` format and
the fields' names, read as named rows and written back from them.

>>> people = Layout("<h22s", "number name")
>>> row = people.decode(bytes([3, 0]) + b"Weber".ljust(22, bytes(1)))
>>> row.number, row.name
(3, 'Weber')
>>> people.encode({"number": 3, "name": "Weber"}) == bytes([3, 0]) + b"Weber".ljust(22, bytes(1))
True
"""

from __future__ import annotations

import re
import struct
from collections import namedtuple
from collections.abc import Iterable, Mapping, Sequence
from typing import Any, NamedTuple

# A row: a named tuple of the layout's fields (``row.name``, ``row._asdict()``); its class is
# made for each layout, so its attributes are known only at run time.
Row = Any

_ITEM = re.compile(r"\s*(\d*)([xcbB?hHiIlLqQnNefdspP])")
_TEXT_CODES = "sc"


class Field(NamedTuple):
    """One field of a layout: where it lies in a record, and how it is read."""

    name: str
    offset: int
    size: int
    code: str  # its struct format, byte order included ("<h", "<22s")
    text: bool  # read as text (str) rather than as bytes


def _fields(format: str, names: Sequence[str], binary: set[str]) -> tuple[str, list[Field]]:
    """The byte order and the fields of a struct format, one name per field."""
    order = format[0] if format[:1] in tuple("@=<>!") else "@"
    body = format[1:] if format[:1] in tuple("@=<>!") else format
    places: list[tuple[int, str]] = []  # each field's offset and format
    at, done = 0, ""
    while at < len(body.rstrip()):
        item = _ITEM.match(body, at)
        if item is None:
            raise ValueError(f"layout {format!r}: cannot read the format at {body[at:]!r}")
        at = item.end()
        count, code = int(item[1] or 1), item[2]
        singles = [f"{count}{code}"] if code in "sp" else [] if code == "x" else [code] * count
        if code == "x":
            done += item[0].strip()
        for single in singles:
            places.append((struct.calcsize(order + done + "0" + single[-1]), single))
            done += single
    if len(places) != len(names):
        raise ValueError(f"layout {format!r} has {len(places)} fields for {len(names)} names")
    return order, [Field(name, offset, struct.calcsize(order + single), order + single,
                         single[-1] in _TEXT_CODES and name not in binary)
                   for name, (offset, single) in zip(names, places)]


class Layout:
    """The fields of a record file's records: a ``struct`` format (byte order first, as
    ``"<h22s"``) and one name per field (a sequence, or one string of names separated by
    blanks or commas). Every field of ``s`` (or ``c``) is text: its bytes up to the first NUL
    in code page 437, and written back padded with NUL bytes; a field named in ``binary``
    stays bytes. ``rest`` names a last field that takes the bytes after the others, for
    records longer than the format (a file of records of any length); without it a record
    must be exactly as long as the format.

    Rows are named tuples (``row.name``, ``row._asdict()``) of class :attr:`Row`:
    ``pandas.DataFrame(rows)`` and ``csv.DictWriter(out, layout.fieldnames)`` take them.
    """

    def __init__(self, format: str, names: str | Sequence[str], *, rest: str | None = None,
                 binary: Iterable[str] = ()) -> None:
        names = tuple(names.replace(",", " ").split()) if isinstance(names, str) else tuple(names)
        binary = set(binary)
        unknown = binary - set(names)
        if unknown:
            raise ValueError(f"binary names no field of the layout: {', '.join(sorted(unknown))}")
        try:
            self._struct = struct.Struct(format)
        except struct.error as error:
            raise ValueError(f"layout {format!r}: {error}") from None
        self.format = format
        self.order, self.fields = _fields(format, names, binary)
        self.rest = rest
        self.fieldnames: tuple[str, ...] = names + ((rest,) if rest else ())
        self.Row: type[Any] = namedtuple("Row", self.fieldnames)  # type: ignore[misc]
        self._by_name = {f.name: f for f in self.fields}

    @property
    def size(self) -> int:
        """The bytes of the fields of the format (without ``rest``)."""
        return self._struct.size

    def __repr__(self) -> str:
        rest = f", rest={self.rest!r}" if self.rest else ""
        return f"Layout({self.format!r}, {' '.join(f.name for f in self.fields)!r}{rest})"

    def field(self, name: str) -> Field:
        """The field of that name (KeyError when there is none)."""
        try:
            return self._by_name[name]
        except KeyError:
            raise KeyError(f"the layout has no field {name!r}; its fields: "
                           f"{', '.join(self.fieldnames)}") from None

    def decode(self, record: bytes) -> Row:
        """The row of a record's bytes."""
        if len(record) < self.size or (len(record) > self.size and self.rest is None):
            raise ValueError(f"record of {len(record)} bytes; the layout {self.format!r} reads "
                             f"{self.size}" + ("" if self.rest else
                                               " (rest= names a field for the bytes after them)"))
        values: list[Any] = list(self._struct.unpack_from(record))
        for number, field in enumerate(self.fields):
            if field.text:
                raw = values[number]
                end = raw.find(b"\0")
                values[number] = (raw if end < 0 else raw[:end]).decode("cp437")
        if self.rest:
            values.append(record[self.size:])
        return self.Row(*values)

    def encode(self, row: Row | Mapping[str, Any]) -> bytes:
        """A record's bytes from a row, or from a mapping of every field's name to its value."""
        if isinstance(row, self.Row):
            values: Mapping[str, Any] = row._asdict()
        elif isinstance(row, Mapping):
            values = row
        else:
            raise TypeError(f"a row of the layout, or a mapping of its fields, not {type(row).__name__}")
        missing = [name for name in self.fieldnames if name not in values]
        if missing:
            raise ValueError(f"no value for the field{'s' if len(missing) > 1 else ''} "
                             f"{', '.join(missing)}")
        out = bytearray(self.size)
        for field in self.fields:
            self._put(out, field, values[field.name])
        if self.rest:
            out += self.rest_bytes(values[self.rest])
        return bytes(out)

    def value_bytes(self, name: str, value: Any) -> bytes:
        """A field's bytes holding ``value``, as a record holds them."""
        field = self.field(name)
        out = bytearray(field.offset + field.size)
        self._put(out, field, value)
        return bytes(out[field.offset:])

    def rest_bytes(self, value: Any) -> bytes:
        if not isinstance(value, (bytes, bytearray, memoryview)):
            raise TypeError(f"field {self.rest}: bytes, not {type(value).__name__}")
        return bytes(value)

    def _put(self, out: bytearray, field: Field, value: Any) -> None:
        if field.text and isinstance(value, str):
            value = value.encode("cp437")
        if field.code[-1] in "sp" and isinstance(value, (bytes, bytearray)) and len(value) > field.size:
            raise ValueError(f"field {field.name}: {len(value)} bytes, it holds {field.size}")
        try:
            struct.pack_into(field.code, out, field.offset, value)
        except struct.error as error:
            raise ValueError(f"field {field.name}: {error}") from None
