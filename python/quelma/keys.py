"""Key definitions: compare type names, key equality and key values decoded by type."""

from __future__ import annotations

from typing import NamedTuple, Union

TYPE_NAMES = ("signed", "unsigned", "none", "nocase", "bytes", "page")
PAGE_KEY_BYTES = 6  # a page key compares host, page number and frame, whatever its length

KeyValue = Union[int, str, dict, None]


class Key(NamedTuple):
    """One key of a record file: compare type name, offset and length in the record, attribute."""

    type: str
    offset: int
    length: int
    attr: int = 0

    def field(self, record: bytes) -> bytes:
        """The key's bytes in a record image."""
        return record[self.offset : self.offset + self.length]


def type_number(type_: str | int) -> int:
    """The compare type number of a type name (or of a number, checked)."""
    if isinstance(type_, str):
        try:
            return TYPE_NAMES.index(type_)
        except ValueError:
            raise ValueError(f"unknown key type {type_!r}; one of {', '.join(TYPE_NAMES)}") from None
    if isinstance(type_, int) and 0 <= type_ < len(TYPE_NAMES):
        return type_
    raise ValueError(f"unknown key type {type_!r}; a number 0 to 5 or one of {', '.join(TYPE_NAMES)}")


def type_name(number: int) -> str:
    """The name of a compare type number (the number itself as text when unknown)."""
    return TYPE_NAMES[number] if 0 <= number < len(TYPE_NAMES) else str(number)


def _text(field: bytes) -> bytes:
    end = field.find(b"\0")
    return field if end < 0 else field[:end]


def _fold(text: bytes) -> bytes:
    # Only A to Z fold: code page 437 letters above 0x7F keep their case, as in the library.
    return bytes(c + 0x20 if 0x41 <= c <= 0x5A else c for c in text)


def keys_equal(key: Key, a: bytes, b: bytes) -> bool:
    """Whether two records have equal keys under the key's compare type."""
    x, y = key.field(a), key.field(b)
    kind = key.type
    if kind == "none":
        return True
    if kind == "nocase":
        return _fold(_text(x)) == _fold(_text(y))
    if kind == "page":
        return x[:PAGE_KEY_BYTES] == y[:PAGE_KEY_BYTES]
    return x == y


def decode_page_key(field: bytes) -> dict:
    """Host, page number and frame of a page key's first six bytes."""
    field = field.ljust(PAGE_KEY_BYTES, b"\0")
    return {
        "hostid": field[0],
        "page": int.from_bytes(field[1:5], "little", signed=True),
        "frame": field[5:6].decode("cp437"),
    }


def decode_key(key: Key, record: bytes) -> KeyValue:
    """The key's value in a record: a number, a text, hexadecimal bytes or a page key."""
    field = key.field(record)
    if key.type in ("signed", "unsigned"):
        return int.from_bytes(field, "little", signed=key.type == "signed")
    if key.type == "nocase":
        return _text(field).decode("cp437")
    if key.type == "page":
        return decode_page_key(field)
    return field.hex()
