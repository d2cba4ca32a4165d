# SPDX-License-Identifier: MIT
"""Page records: decoding, and the sample page file listed in the same order as Folidex."""

from __future__ import annotations

import json
import os
import re
import subprocess
import sys
from datetime import datetime, timezone

import pytest

import quelma
from conftest import tool

FOLIDEX_LINE = re.compile(r"^  ([0-9a-f]{2})   +(-?\d+)/(.)      +(-?\d+)/(-?\d+) +(\S.*)$")


def test_decode_page_record():
    access = datetime(1991, 3, 5, 14, 7, 9, tzinfo=timezone.utc)
    record = bytes([0xFF]) + (-12345).to_bytes(4, "little", signed=True) + b"b" \
        + int(access.timestamp()).to_bytes(4, "little") + (3).to_bytes(2, "little") \
        + (-17).to_bytes(2, "little", signed=True) + b"Kontoauszug"
    page = quelma.Page.decode(record)
    assert (page.hostid, page.page, page.frame, page.pagever, page.inclver, page.content) == \
        (255, -12345, "b", 3, -17, b"Kontoauszug")
    assert page.lastaccess == access and page.lastaccess.utcoffset().total_seconds() == 0
    short = quelma.Page.decode(b"\x0a\x01")  # reads as zeros behind its end, as Folidex shows it
    assert (short.hostid, short.page, short.frame, short.content) == (10, 1, "\0", b"")


def folidex_rows(*arguments: str) -> list[tuple]:
    listing = subprocess.run([tool("QUELMA_FOLIDEX"), *arguments], capture_output=True, text=True,
                             env={**os.environ, "TZ": "UTC"}, check=True).stdout
    rows = [FOLIDEX_LINE.match(line) for line in listing.splitlines()]
    return [(int(m[1], 16), int(m[2]), m[3], int(m[4]), int(m[5]), m[6]) for m in rows if m]


def page_row(page: quelma.Page) -> tuple:
    return (page.hostid, page.page, page.frame, page.pagever, page.inclver,
            page.lastaccess.strftime("%a %d-%b-%Y %H:%M:%S"))


@pytest.mark.parametrize("order, arguments", [("page", ()), ("lastaccess", ("datesort",))])
def test_pages_in_folidex_order(sample_pages, order, arguments):
    expected = folidex_rows(*arguments)
    assert len(expected) == 200
    assert [page_row(p) for p in quelma.pages("KOMDAT\\ocspages", order=order)] == expected


def test_command_line_lists_pages_in_folidex_order(sample_pages):
    result = subprocess.run([sys.executable, "-m", "quelma", "pages", "KOMDAT\\ocspages"],
                            capture_output=True, text=True, check=True)
    listed = [json.loads(line) for line in result.stdout.splitlines()]
    assert [(p["hostid"], p["page"], p["frame"]) for p in listed] == \
        [row[:3] for row in folidex_rows()]


def test_pages_as_json_hold_the_text_and_iso_dates(sample_pages):
    """The JSON lines hold what the SQLite export holds, the content as text (every byte one
    character of code page 437) and the last access in ISO 8601."""
    result = subprocess.run([sys.executable, "-m", "quelma", "pages"], capture_output=True,
                            text=True, check=True)
    listed = [json.loads(line) for line in result.stdout.splitlines()]
    listing = list(quelma.pages())
    assert len(listed) == len(listing) == 200
    for row, page in zip(listed, listing):
        assert row == json.loads(json.dumps(page.as_dict()))
        assert row["content"].encode("cp437") == page.content and row["length"] == len(page.content)
        assert datetime.fromisoformat(row["lastaccess"].replace("Z", "+00:00")) == page.lastaccess
        assert (row["hostid"], row["page"], row["frame"]) == page[:3]
    assert any(len(p.content) for p in listing)
    every_byte = quelma.Page.decode(bytes(14) + bytes(range(256)))
    assert json.loads(json.dumps(every_byte.as_dict()))["content"].encode("cp437") == bytes(range(256))


def test_pages_closes_the_file_when_dropped(sample_pages):
    listing = quelma.pages()
    next(listing)
    listing.close()
    quelma.reorganize("KOMDAT\\ocspages")  # would fail on a handle left dirty or open
    with pytest.raises(ValueError):
        quelma.pages(order="size")
