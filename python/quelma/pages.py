"""The kernel's page file, "KOMDAT\\ocspages": one record per cached host page."""

from __future__ import annotations

from collections.abc import Iterator
from dataclasses import dataclass
from datetime import datetime, timezone

from ._file import IsamFile, Name

PAGE_FILE = "KOMDAT\\ocspages"
FIELD_BYTES = 14  # the fields in front of the page content
ORDERS = {"page": 0, "lastaccess": 1}  # the page file's key numbers


@dataclass(frozen=True)
class Page:
    """One page record, decoded from its little-endian fields."""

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
        fields = record[:FIELD_BYTES].ljust(FIELD_BYTES, b"\0")
        seconds = int.from_bytes(fields[6:10], "little")
        return cls(
            hostid=fields[0],
            page=int.from_bytes(fields[1:5], "little", signed=True),
            frame=fields[5:6].decode("cp437"),
            lastaccess=datetime.fromtimestamp(seconds, timezone.utc),
            pagever=int.from_bytes(fields[10:12], "little", signed=True),
            inclver=int.from_bytes(fields[12:14], "little", signed=True),
            content=record[FIELD_BYTES:],
        )


def pages(name: Name = PAGE_FILE, order: str = "page") -> Iterator[Page]:
    """The page file's records, by page key (``order="page"``) or by last access.

    The file is opened at once and closed when the iteration ends or is dropped.
    """
    if order not in ORDERS:
        raise ValueError(f"order must be one of {', '.join(ORDERS)}, not {order!r}")
    file = IsamFile(name)
    return _decoded(file, ORDERS[order])


def _decoded(file: IsamFile, key: int) -> Iterator[Page]:
    with file:
        for record in file.scan(key):
            yield Page.decode(record)
