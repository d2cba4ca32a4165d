# SPDX-License-Identifier: MIT
"""The kernel's page file, "KOMDAT\\ocspages": one record per cached host page."""

from __future__ import annotations

from collections.abc import Iterator
from datetime import datetime, timedelta, timezone
from typing import Any, NamedTuple

from ._constants import ACCESS_KEY_NUMBER, PAGE_FIELD_BYTES, PAGE_FIELDS, PAGE_FILE_NAME, PAGE_KEY_NUMBER
from ._file import IsamFile, Name
from .keys import page_key_text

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

    @property
    def key(self) -> str:
        """The page key as isamtool prints it, "128/1470/f": the page file's key 0 finds the
        page by it (``f[0, page.key]``)."""
        return page_key_text(self.hostid, self.page, self.frame)

    @property
    def text(self) -> str:
        """The content as text: its bytes in code page 437, every byte one character, so
        that ``text.encode("cp437")`` gives the content back."""
        return self.content.decode("cp437")

    def as_dict(self) -> dict[str, Any]:
        """The page as ``json.dumps`` takes it: its fields, the last access in ISO 8601 (UTC,
        "1991-03-05T14:07:09Z"), the content's length and the content as text (see
        :attr:`text`), the columns of the pages' SQLite export."""
        return {
            "hostid": self.hostid,
            "page": self.page,
            "frame": self.frame,
            "lastaccess": self.lastaccess.strftime("%Y-%m-%dT%H:%M:%SZ"),
            "pagever": self.pagever,
            "inclver": self.inclver,
            "length": len(self.content),
            "content": self.text,
        }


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
