# SPDX-License-Identifier: MIT
"""Record layouts: fields declared once as a struct format and names, read as named rows,
looked up by field, written back, and handed to csv and pandas; get as dict.get has it;
page keys by the text isamtool prints."""

from __future__ import annotations

import csv
import io
import struct

import pytest

import quelma
from conftest import PEOPLE, person
from quelma.keys import parse_page_key

PEOPLE_LAYOUT = quelma.Layout("<h22s", "number name")


@pytest.mark.parametrize("format, names, fields", [
    ("<h22s", "number name", [("number", 0, 2), ("name", 2, 22)]),
    ("<2hx3sI", "a, b, c, d", [("a", 0, 2), ("b", 2, 2), ("c", 5, 3), ("d", 8, 4)]),
    ("@bhq", ["b", "h", "q"], [("b", 0, 1), ("h", 2, 2), ("q", 8, 8)]),  # aligned as C aligns
    ("<BiBIhh", "hostid page frame lastaccess pagever inclver",
     [("hostid", 0, 1), ("page", 1, 4), ("frame", 5, 1), ("lastaccess", 6, 4), ("pagever", 10, 2),
      ("inclver", 12, 2)]),
])
def test_fields_lie_where_struct_puts_them(format, names, fields):
    layout = quelma.Layout(format, names)
    assert [(f.name, f.offset, f.size) for f in layout.fields] == fields
    assert layout.size == struct.calcsize(format)


@pytest.mark.parametrize("format, names, kwargs, message", [
    ("<h22s", "number", {}, "2 fields for 1 names"),
    ("<h", "number name", {}, "1 fields for 2 names"),
    ("<h22s", "number name", {"binary": ["nick"]}, "binary names no field"),
    ("<h2z", "a b", {}, "layout"),
    ("<h22s", "number number", {}, "duplicate"),
])
def test_bad_layouts_are_refused(format, names, kwargs, message):
    with pytest.raises(ValueError, match=message):
        quelma.Layout(format, names, **kwargs)


def test_rows_decode_and_encode_each_kind_of_field():
    layout = quelma.Layout("<H6s4sc", "n text raw c", binary=["raw"], rest="tail")
    record = (513).to_bytes(2, "little") + b"M\x81ll\0x" + b"ab\0\0" + b"\x9a" + b"rest"
    row = layout.decode(record)
    assert row == (513, "Müll", b"ab\0\0", "Ü", b"rest") and row.text == "Müll"
    assert layout.encode(row) == record.replace(b"\0x", b"\0\0")  # text ends at its NUL
    assert layout.encode({"n": 513, "text": "Müll", "raw": b"ab", "c": "Ü", "tail": b"rest"}) == \
        record.replace(b"\0x", b"\0\0")
    assert layout.fieldnames == ("n", "text", "raw", "c", "tail")


@pytest.mark.parametrize("record_or_row, error, message", [
    (bytes(12), ValueError, "reads 13"),                       # shorter than the fields
    ({"n": 1, "text": "x" * 7, "raw": b"", "c": "a", "tail": b""}, ValueError, "field text"),
    ({"n": 70000, "text": "", "raw": b"", "c": "a", "tail": b""}, ValueError, "field n"),
    ({"n": 1, "text": "", "raw": b""}, ValueError, "c, tail"),  # fields missing
    ([1, "", b"", "a", b""], TypeError, "a row of the layout"),
])
def test_what_does_not_fit_the_layout_is_refused(record_or_row, error, message):
    layout = quelma.Layout("<H6s4sc", "n text raw c", binary=["raw"], rest="tail")
    with pytest.raises(error, match=message):
        if isinstance(record_or_row, bytes):
            layout.decode(record_or_row)
        else:
            layout.encode(record_or_row)
    with pytest.raises(ValueError, match="rest="):
        quelma.Layout("<H", "n").decode(bytes(3))  # longer, and nothing takes the rest


def test_rows_and_lookups_by_field(people):
    people.layout = PEOPLE_LAYOUT
    assert [r.name for r in people.rows("name")] == ["Adler", "Becker", "mueller", "Weber"]
    assert [r.number for r in people.rows(0, start=1)] == [1, 2, 3]
    assert people.row("number", 3) == (3, "Weber") and people.row("name", "WEBER").number == 3
    assert people.row("number", 9, None) is None
    with pytest.raises(KeyError):
        people.row("number", 9)
    assert people["number", -1] == person(-1, "mueller")
    assert people.get("name", "becker") == person(1, "Becker")
    assert ("name", "Zander") not in people


def test_rows_are_written_back(people):
    people.layout = PEOPLE_LAYOUT
    people.insert({"number": 7, "name": "Zorn"})
    people.update("number", people.layout.Row(7, "Zorn-Lang"))
    people.delete("name", people.row("name", "adler"))
    assert [tuple(r) for r in people.rows("number")] == \
        [(-1, "mueller"), (1, "Becker"), (3, "Weber"), (7, "Zorn-Lang")]
    with pytest.raises(ValueError, match="field name"):
        people.insert({"number": 8, "name": "x" * 23})


def test_keys_by_field_need_a_layout_and_a_key_on_the_field(people):
    with pytest.raises(TypeError, match="layout"):
        people.lookup("number", 3)
    with pytest.raises(TypeError, match="layout"):
        list(people.rows())
    people.layout = quelma.Layout("<hh20s", "number low name")
    with pytest.raises(ValueError, match="no key of people lies on the field 'low'"):
        people.row("low", 0)
    with pytest.raises(KeyError, match="no field 'nick'"):
        people.row("nick", 0)


def test_a_layout_of_another_length_is_refused_at_the_open(people):
    people.close()
    with pytest.raises(ValueError, match="reads 12 bytes; people holds records of 24"):
        quelma.open("people", layout=quelma.Layout("<h10s", "number name"))
    quelma.reorganize("people")  # the refused open left no handle behind
    with quelma.open("people", layout=quelma.Layout("<h10s", "number name", rest="more")) as f:
        assert f.row("number", 3).more == bytes(12)


def test_rows_go_to_csv_and_columns(people):
    people.layout = PEOPLE_LAYOUT
    out = io.StringIO()
    writer = csv.DictWriter(out, PEOPLE_LAYOUT.fieldnames, lineterminator="\n")
    writer.writeheader()
    writer.writerows(people.to_dicts("name"))
    assert out.getvalue() == "number,name\n2,Adler\n1,Becker\n-1,mueller\n3,Weber\n"
    assert people.to_columns() == {"number": [-1, 1, 2, 3], "name": ["mueller", "Becker", "Adler", "Weber"]}


def test_rows_go_to_pandas(people):
    pandas = pytest.importorskip("pandas")
    people.layout = PEOPLE_LAYOUT
    for frame in (pandas.DataFrame(people.to_columns()), pandas.DataFrame(people.to_dicts()),
                  pandas.DataFrame(list(people.rows()))):
        assert list(frame.columns) == ["number", "name"]
        assert frame.set_index("name")["number"].to_dict() == {n: k for k, n in PEOPLE}


@pytest.mark.parametrize("arguments, expected", [
    ((0, 3), "Weber"),
    ((0, 99), None),
    ((0, 99, b"none"), b"none"),
    (((0, 3),), "Weber"),            # as f[0, 3] is looked up
    (((0, 99), b"none"), b"none"),
    ((1, "WEBER"), "Weber"),
    ((1, person(0, "becker")), "Becker"),  # a record image, as find takes it
])
def test_get_is_dict_get(people, arguments, expected):
    found = people.get(*arguments)
    if isinstance(expected, str):
        assert found == person(dict((n, k) for k, n in PEOPLE)[expected], expected)
    else:
        assert found == expected


@pytest.mark.parametrize("arguments", [(0,), (0, [0] * 24), (0, 2.5), (1, 5), ((0, 1, 2),)])
def test_get_refuses_what_is_no_key_value(people, arguments):
    with pytest.raises(TypeError):
        people.get(*arguments)


@pytest.mark.parametrize("text, parsed", [
    ("128/1470/f", (128, 1470, "f")),
    ("0/-5/Ä", (0, -5, "Ä")),
    ("1/2//", (1, 2, "/")),
])
def test_page_key_text(text, parsed):
    assert parse_page_key(text) == parsed
    assert quelma.Page(*parsed, None, 0, 0, b"").key == text  # type: ignore[arg-type]


@pytest.mark.parametrize("text", ["1/2", "1/2/ab", "x/2/a", "1/2/"])
def test_bad_page_key_text_is_refused(text):
    with pytest.raises(ValueError, match="HOST/PAGE/FRAME"):
        parse_page_key(text)


def test_pages_are_found_by_their_printed_key(sample_pages):
    listing = list(quelma.pages())
    with quelma.open("KOMDAT\\ocspages") as f:
        for page in listing[::37]:
            found = quelma.Page.decode(f[0, page.key])
            assert found == page
            assert f.get(0, page.key) == f.lookup(0, (page.hostid, page.page, page.frame))
        missing = f"{listing[-1].hostid}/{listing[-1].page + 1}/{listing[-1].frame}"
        assert f.get(0, missing) is None
