"""The kernel's page file, "KOMDAT\\ocspages": one record per cached host page."""

from __future__ import annotations

from collections.abc import Iterator
from datetime import datetime, timedelta, timezone
from typing import NamedTuple

from ._constants import ACCESS_KEY_NUMBER, PAGE_FIELD_BYTES, PAGE_FIELDS, PAGE_FILE_NAME, PAGE_KEY_NUMBER
from ._file import IsamFile, Name

PAGE_FILE = PAGE_FILE_NAME
ORDERS = {"page": PAGE_KEY_NUMBER, "lastaccess": ACCESS_KEY_NUMBER}
_FRAMES = bytes(range(256)).decode("cp437")
_EPOCH = datetime(1970, 1, 1, tzinfo=timezone.utc)


class Page(NamedTuple):
    """One page record, decoded from its little-endian fields (a named tuple: light and fast)."""

    hostid: int
    page: int
    frame: str
    lastaccess: datetime  # in UTC
    pagever: int
    inclver: int
    content: bytes

    @classmethod
    def decode(cls, record: bytes) -> Page:
        """Decodes a page record; a record shorter than its fields reads as zeros behind its end."""
        if len(record) < PAGE_FIELD_BYTES:
            record = record.ljust(PAGE_FIELD_BYTES, b"\0")
        hostid, page, frame, seconds, pagever, inclver = PAGE_FIELDS.unpack_from(record)
        return cls(hostid, page, _FRAMES[frame], _EPOCH + timedelta(seconds=seconds),
                   pagever, inclver, record[PAGE_FIELD_BYTES:])


def pages(name: Name = PAGE_FILE, order: str = "page") -> Iterator[Page]:
    """The page file's records, by page key (``order="page"``) or by last access.

    The file is opened at once and closed when the iteration ends or is dropped.
    """
    if order not in ORDERS:
        raise ValueError(f"order must be one of {', '.join(ORDERS)}, not {order!r}")
    file = IsamFile(name, readonly=True)
    return _decoded(file, ORDERS[order])


def _decoded(file: IsamFile, key: int) -> Iterator[Page]:
    with file:
        for record in file.scan(key):
            yield Page.decode(record)
