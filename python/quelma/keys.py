# SPDX-License-Identifier: MIT
"""Key definitions: compare type names, key equality and key values decoded by type."""

from __future__ import annotations

from typing import NamedTuple, Union

from ._constants import FRAME_AT, HOSTID_AT, PAGE_AT, PAGE_KEY_BYTES, KeyType

TYPE_NAMES = tuple(type_.name.lower() for type_ in KeyType)
# A page key compares host, page number and frame, whatever its length: its bytes are the
# page record's first fields, at their places there.
PAGE_NUMBER = slice(PAGE_AT, FRAME_AT)

KeyValue = Union[int, str, dict[str, int | str], None]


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
    raise ValueError(f"unknown key type {type_!r}; a number 0 to {len(TYPE_NAMES) - 1} "
                     f"or one of {', '.join(TYPE_NAMES)}")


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


def decode_page_key(field: bytes) -> dict[str, int | str]:
    """Host, page number and frame of a page key's first six bytes."""
    field = field.ljust(PAGE_KEY_BYTES, b"\0")
    return {
        "hostid": field[HOSTID_AT],
        "page": int.from_bytes(field[PAGE_NUMBER], "little", signed=True),
        "frame": field[FRAME_AT : FRAME_AT + 1].decode("cp437"),
    }


def page_key_text(hostid: int, page: int, frame: str) -> str:
    """A page key as isamtool prints it: host, page number and frame, "128/1470/f"."""
    return f"{hostid}/{page}/{frame}"


def parse_page_key(text: str) -> tuple[int, int, str]:
    """(host, page, frame) of a page key's text, "HOST/PAGE/FRAME" as isamtool prints it."""
    parts = text.split("/", 2)
    try:
        if len(parts) != 3 or len(parts[2]) != 1:
            raise ValueError
        return int(parts[0]), int(parts[1]), parts[2]
    except ValueError:
        raise ValueError(f"page key {text!r}: HOST/PAGE/FRAME as isamtool prints it, "
                         "\"128/1470/f\"") from None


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


KeyInput = Union[int, str, bytes, bytearray, memoryview, tuple[int, int, str]]


def _encoded_text(key: Key, value: str | bytes) -> bytes:
    raw = value.encode("cp437") if isinstance(value, str) else bytes(value)
    if len(raw) > key.length:
        raise ValueError(f"{value!r} is {len(raw)} bytes long; the {key.type} key holds {key.length}")
    return raw.ljust(key.length, b"\0")


def _encoded_number(key: Key, value: int) -> bytes:
    signed = key.type == "signed"
    try:
        return value.to_bytes(key.length, "little", signed=signed)
    except OverflowError:
        raise ValueError(f"{value} does not fit the {key.length}-byte {key.type} key") from None


def _encoded_page(key: Key, value: tuple[int, int, str]) -> bytes:
    hostid, page, frame = value
    if not 0 <= hostid <= 0xFF or not -(2**31) <= page < 2**31 or len(frame) != 1:
        raise ValueError(f"page key {value!r}: (host 0 to 255, 32-bit page, one frame character)")
    number = page.to_bytes(FRAME_AT - PAGE_AT, "little", signed=True)
    field = bytes([hostid]) + number + frame.encode("cp437")
    return field.ljust(key.length, b"\0")[: max(key.length, PAGE_KEY_BYTES)]


def encode_key_value(key: Key, value: KeyInput) -> bytes:
    """The key field holding ``value``: the field's own bytes, an int for the number types,
    a str (code page 437) or bytes for text, or (host, page, frame) or its text
    "HOST/PAGE/FRAME" (as isamtool prints it) for a page key. Text
    shorter than the field is padded with NUL bytes, as stored text is."""
    if isinstance(value, bool):
        raise TypeError("a key value is not a bool")
    if isinstance(value, int):
        if key.type not in ("signed", "unsigned"):
            raise TypeError(f"an int is a value of a number key, not of a {key.type} key")
        return _encoded_number(key, value)
    if isinstance(value, str) and key.type == "page":
        value = parse_page_key(value)
    if isinstance(value, tuple):
        if key.type != "page":
            raise TypeError(f"a (host, page, frame) tuple is a value of a page key, not of a {key.type} key")
        return _encoded_page(key, value)
    if isinstance(value, str) and key.type != "nocase":
        raise TypeError(f"a str is a value of a nocase or page key, not of a {key.type} key")
    if isinstance(value, (str, bytes, bytearray, memoryview)):
        if key.type in ("signed", "unsigned", "page") and len(value) != key.length:
            raise ValueError(f"the {key.type} key's field is {key.length} bytes, not {len(value)}")
        return _encoded_text(key, value)
    raise TypeError(f"a key value is an int, str, bytes or page tuple, not {type(value).__name__}")


def sort_key(key: Key, field: bytes) -> tuple[int, ...] | bytes | int:
    """What orders a key field as the library's compare routine does."""
    kind = key.type
    if kind in ("signed", "unsigned"):
        return int.from_bytes(field, "little", signed=kind == "signed")
    if kind == "nocase":
        return _fold(_text(field))
    if kind == "page":
        f = field.ljust(PAGE_KEY_BYTES, b"\0")
        return (f[HOSTID_AT], int.from_bytes(f[PAGE_NUMBER], "little"), f[FRAME_AT])
    if kind == "none":
        return 0
    return field
