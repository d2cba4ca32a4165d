# SPDX-License-Identifier: MIT
"""An open record file: reads in key order, finds and writes, over the library's handle."""

from __future__ import annotations

import ctypes
import os
import warnings
from collections.abc import Iterator, Mapping
from types import TracebackType
from typing import Any

from . import _library as L
from ._constants import ENTRY_OFFSET_SIZE, MAX_KEYS, NAME_MAX, READ_ONLY, RECORD_LIMIT, Mode, Status
from .errors import Busy, FileNotFound, FileNotOpen, IsamError, RecordNotFound, ScanInterrupted, error_for
from .keys import Key, KeyInput, encode_key_value, keys_equal, sort_key, type_name
from .layout import Layout, Row


FIRST, LAST, CURRENT, PREV, NEXT = Mode.FIRST, Mode.LAST, Mode.CURRENT, Mode.PREV, Mode.NEXT
FIND, INSERT, DELETE, UPDATE = Mode.FIND, Mode.INSERT, Mode.DELETE, Mode.UPDATE
END_OF_FILE, FILE_EMPTY, NOT_FOUND = Status.END_OF_FILE, Status.FILE_EMPTY, Status.RECORD_NOT_FOUND
BAD_KEYNUMBER = Status.BAD_KEYNUMBER
MAX_RECORD = RECORD_LIMIT - 1  # a longer record cannot be framed

Name = str | bytes | os.PathLike[str] | os.PathLike[bytes]
Record = bytes | bytearray | memoryview
# A key: its number, or (with a layout) the name of the field that it lies on.
KeyRef = int | str
_MISSING: Any = object()


def encode_name(name: Name) -> bytes:
    """The base name as the library takes it; refuses names the library would cut or misread."""
    raw = os.fsencode(name)
    if not raw:
        raise ValueError("empty record file name")
    if b"\0" in raw:
        raise ValueError(f"record file name {name!r} contains a NUL byte")
    return raw


class Place:
    """Where the library's calls relative to a folder reach a record file: a name of at most
    17 bytes, or one without a folder, as it stands (DOS folders included); a longer path
    through a descriptor of its folder, opened for the ``with`` block, so that reorganization
    works beside the file; the current folder never changes."""

    def __init__(self, name: Name) -> None:
        raw = encode_name(name)
        cut = max(raw.rfind(b"/"), raw.rfind(b"\\"))
        last = raw[cut + 1:]
        if not last:
            raise ValueError(f"record file name {os.fsdecode(raw)!r} names a folder, not a file")
        short = cut < 0 or len(raw) <= NAME_MAX
        self.name = raw if short else last
        self.folder = None if short else (raw[: cut + 1].replace(b"\\", b"/") or b"/")
        self.dirfd = L.AT_FDCWD

    def __enter__(self) -> Place:
        if self.folder is not None:
            try:
                self.dirfd = os.open(self.folder, os.O_DIRECTORY | os.O_PATH | os.O_CLOEXEC)
            except OSError as error:
                raise FileNotFound(Status.FILE_NOT_FOUND, f"cannot open the folder: {error.strerror}",
                                   os.fsdecode(self.folder)) from error
        return self

    def __exit__(self, *_: object) -> None:
        if self.dirfd != L.AT_FDCWD:
            os.close(self.dirfd)
            self.dirfd = L.AT_FDCWD


def record_bytes(value: object) -> bytes:
    """A record given as a bytes-like object, copied to bytes.

    Anything else is refused: bytes() would turn an int into that many zero bytes (and
    10**12 into an allocation of a terabyte), a list of ints into their bytes.
    """
    try:
        view = memoryview(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"a record is a bytes-like object (bytes, bytearray, memoryview), "
                        f"not {type(value).__name__}") from None
    with view:
        return view.tobytes()


# The message of a call that another handle's hold on the file refused.
IN_USE = "in use by another program"


def raise_for(status: int, operation: str, busy: bool = False, reason: str | None = None) -> None:
    """Raises the exception of a non-zero status: :class:`Busy` when the library says that
    another handle holds the file (``busy``, isam_busy() read right after the call). Its
    message is ``reason`` (what isam_reason found) or the library's text for the status."""
    if status and busy:
        raise Busy(status, IN_USE, operation)
    if status:
        raise error_for(status, reason or L.library().message(status), operation)


class IsamFile:
    """An open record file. Use :func:`quelma.open`; close it, or use it in a ``with`` block.

    Every method holds the binding's lock around its library calls, so threads may share a
    file. A scan remembers its key's position between records: any other call that moves
    that position (a read through the same key, or any write) makes the scan raise
    :class:`ScanInterrupted` at its next step instead of going on from the wrong record.

    With a :class:`Layout` (``quelma.open(name, layout=...)``) the records read as named rows
    (:meth:`rows`, :meth:`row`, :meth:`to_dicts`, :meth:`to_columns`), writes take rows or
    mappings of the fields, and wherever a key number goes the name of the field that a key
    lies on may stand, with a value of that field (``f.row("name", "Weber")``).
    """

    def __init__(self, name: Name, *, readonly: bool = False, layout: Layout | None = None,
                 timeout: float = 5.0, sync: bool = True) -> None:
        place = Place(name)
        self._raw_name = encode_name(name)
        self.name = os.fsdecode(self._raw_name)
        self.readonly = readonly
        self._lib = L.library()
        self._handle = L.Handle()
        self._open = False
        self._ref = ctypes.byref(self._handle)
        self._buffer = ctypes.create_string_buffer(L.BUFFER_SIZE)
        self._bytes = memoryview(self._buffer).cast("B")  # slices copy out faster than string_at
        self._moves = [0] * MAX_KEYS  # calls that moved each key's position
        self._busy = False  # what isam_busy() said after the last write
        flags = ((READ_ONLY if readonly else 0) | self._lib.wait_flags(timeout)
                 | self._lib.sync_flags(sync))
        with place, L.LOCK:
            self._lib.lib.isam_open_at(self._ref, place.dirfd, place.name, flags)
            status, busy = self._lib.status.value, self._lib.busy()
            why = self._lib.reason(None, place.dirfd, place.name, status) if status else None
        raise_for(status, f"open {self.name}", busy, why)
        self._open = True
        self._layout: Layout | None = None
        try:
            self.layout = layout
        except ValueError:
            self.close()
            raise

    # --- state -------------------------------------------------------------------------

    @property
    def closed(self) -> bool:
        """True once the file is closed."""
        return not self._open

    @property
    def record_count(self) -> int:
        """The number of records."""
        self._require_open()
        with L.LOCK:
            return int(self._lib.lib.isam_record_count(self._ref))

    @property
    def record_max(self) -> int:
        """The most records the file may hold."""
        self._require_open()
        with L.LOCK:
            return int(self._lib.lib.isam_record_max(self._ref))

    @property
    def reclen(self) -> int:
        """The fixed record length, or 0 for records of any length."""
        return int(self._handle.reclen)

    @property
    def keys(self) -> tuple[Key, ...]:
        """The keys: (type name, offset, length, attribute) each."""
        slots = self._handle.keys[: self._handle.nkeys]
        return tuple(Key(type_name(s.ktype), s.koffset, s.klen, s.kattr) for s in slots)

    @property
    def layout(self) -> Layout | None:
        """The records' layout, or None: records are then bytes only."""
        return self._layout

    @layout.setter
    def layout(self, layout: Layout | None) -> None:
        if layout is not None and self.reclen and (
                layout.size > self.reclen or (layout.size < self.reclen and layout.rest is None)):
            raise ValueError(f"layout {layout.format!r} reads {layout.size} bytes; "
                             f"{self.name} holds records of {self.reclen}")
        self._layout = layout

    def __len__(self) -> int:
        return self.record_count

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"{self.record_count} records"
        return f"<quelma.IsamFile {self.name!r} {state}>"

    # --- low level ---------------------------------------------------------------------

    def _key(self, key: int) -> Key:
        """The key of that number; raises the library's status 9 when there is none."""
        if isinstance(key, bool) or not isinstance(key, int):
            raise TypeError(f"key number must be an int, not {type(key).__name__}")
        self._require_open()
        if not 0 <= key < self._handle.nkeys:
            raise_for(BAD_KEYNUMBER, f"key {key} of {self.name}")
        return self.keys[key]

    def _number(self, key: KeyRef) -> int:
        """The number of a key given by number or by the name of the field it lies on: the
        key that starts where the field starts and ends inside it, the longest such key
        (a key may hold only the first bytes of a text field)."""
        if not isinstance(key, str):
            self._key(key)
            return key
        self._require_open()
        if self._layout is None:
            raise TypeError(f"key {key!r}: a key is named by its field only in a file opened "
                            "with a layout")
        field = self._layout.field(key)
        on = [(k.length, -number) for number, k in enumerate(self.keys)
              if k.offset == field.offset and k.length <= field.size]
        if not on:
            raise ValueError(f"no key of {self.name} lies on the field {key!r} (bytes "
                             f"{field.offset} to {field.offset + field.size - 1})")
        return -max(on)[1]

    def _resolve(self, key: KeyRef, value: Any) -> tuple[int, Any]:
        """A key number, and the value as a key value: a field's value becomes the bytes of
        the field that the key holds."""
        number = self._number(key)
        if isinstance(key, str) and self._layout is not None:
            value = self._layout.value_bytes(key, value)[: self._key(number).length]
        return number, value

    def _record_of(self, data: Any) -> bytes:
        """A record's bytes from bytes, or (with a layout) from a row or a mapping of fields."""
        if self._layout is not None and isinstance(data, (self._layout.Row, Mapping)):
            return self._layout.encode(data)
        return record_bytes(data)

    def _require_open(self) -> None:
        if not self._open:
            raise FileNotOpen(Status.FILE_NOT_OPEN, "I/O operation on closed file", self.name)

    def _access(self, key: int, mode: int, size: int = L.BUFFER_SIZE) -> int:
        """One access through the handle's buffer; the caller holds the lock."""
        self._lib.lib.isam_access(self._ref, self._buffer, size, key, mode)
        if mode >= INSERT:
            self._busy = self._lib.busy()
            self._moved_all()
        else:
            self._moves[key] += 1
        return self._lib.status.value

    def _moved_all(self) -> None:
        for number in range(MAX_KEYS):
            self._moves[number] += 1

    def _current(self, key: int) -> bytes:
        """The record just read through the key; the caller holds the lock."""
        return self._bytes[: self._handle.keys[key].curlen].tobytes()

    def _load(self, data: bytes) -> None:
        ctypes.memmove(self._buffer, data, len(data))

    def _checked_record(self, data: Record | Row) -> bytes:
        """A record the library may write as it stands: framable, and of the fixed length."""
        data = self._record_of(data)
        if len(data) > MAX_RECORD:
            raise ValueError(f"record of {len(data)} bytes; at most {MAX_RECORD} can be stored")
        if self.reclen and len(data) != self.reclen:
            raise ValueError(f"record of {len(data)} bytes; {self.name} holds records of {self.reclen}")
        for number, key in enumerate(self.keys):
            if key.offset + key.length > len(data):
                raise ValueError(f"record of {len(data)} bytes ends before key {number}'s field")
        return data

    def _probe(self, key: int, record: Record | Row) -> bytes:
        """A record image that holds the key's field."""
        probe, field = self._record_of(record), self._key(key)
        if len(probe) < field.offset + field.length:
            raise ValueError(f"key {key} lies at bytes {field.offset} to "
                             f"{field.offset + field.length - 1}; the record given has {len(probe)} bytes")
        if len(probe) > L.BUFFER_SIZE:
            raise ValueError(f"record of {len(probe)} bytes is longer than any stored record")
        return probe

    # --- reads -------------------------------------------------------------------------

    def scan(self, key: KeyRef = 0, *, start: KeyInput | None = None,
             reverse: bool = False) -> Iterator[bytes]:
        """Every record, in the key's order (``reverse``: last first), as bytes.

        With ``start`` (a key value, as :meth:`lookup` takes it) the scan begins at the first
        record whose key is at least ``start`` (``reverse``: the last one at most ``start``).
        """
        key, start = self._resolve(key, start) if start is not None else (self._number(key), None)
        field = self._key(key)
        probe = None if start is None else self._value_probe(key, start)
        return self._scan(key, (LAST, PREV) if reverse else (FIRST, NEXT),
                          None if probe is None else (probe, sort_key(field, field.field(probe))))

    def _scan(self, key: int, modes: tuple[int, int],
              start: tuple[bytes, Any] | None = None) -> Iterator[bytes]:
        # The loop runs once per record: everything it needs is looked up and converted
        # to ctypes objects before it starts.
        access, ref, buffer, data = self._lib.lib.isam_access, self._ref, self._buffer, self._bytes
        status_word, moves, lock = self._lib.status, self._moves, L.LOCK
        offset = L.Handle.keys.offset + key * ctypes.sizeof(L.KeySlot) + L.KeySlot.curlen.offset
        curlen = ctypes.c_uint16.from_buffer(self._handle, offset)
        size, number = ctypes.c_uint16(L.BUFFER_SIZE), ctypes.c_int16(key)
        first, step = ctypes.c_int16(modes[0]), ctypes.c_int16(modes[1])
        mode, mine = first, 0
        while True:
            with lock:
                if mode is step and moves[key] != mine:
                    raise ScanInterrupted(None, f"another call moved key {key}'s position "
                                          "or closed the file during the scan", f"scan {self.name}")
                if mode is first and start is not None:
                    status = self._seek(key, start[0], start[1], modes[1] == PREV)
                else:
                    access(ref, buffer, size, number, mode)
                    status = status_word.value
                    moves[key] += 1
                mine = moves[key]
                record = data[: curlen.value].tobytes() if status == 0 else b""
            if status:
                if status == END_OF_FILE or (status == FILE_EMPTY and mode is first):
                    return
                raise_for(status, f"scan {self.name} by key {key}")
            yield record
            mode = step

    def _seek(self, key: int, probe: bytes, bound: Any, reverse: bool) -> int:
        """Puts the key's position on a started scan's first record and reads it into the
        buffer; END_OF_FILE when no record lies on the scan's side of ``bound``. Holds the lock."""
        field = self._key(key)

        def order() -> Any:
            return sort_key(field, field.field(self._current(key)))

        self._load(probe)
        status = self._access(key, FIND)
        if status not in (0, NOT_FOUND):
            return status
        if not reverse:  # FIND stands on the first record >= bound, or on the last record
            return 0 if order() >= bound else END_OF_FILE
        if status == NOT_FOUND:
            return 0 if order() < bound else self._access(key, PREV)
        while (status := self._access(key, NEXT)) == 0 and order() == bound:
            pass
        return self._access(key, PREV) if status == 0 else self._access(key, CURRENT)

    def __iter__(self) -> Iterator[bytes]:
        return self.scan(0)

    def find(self, key: KeyRef, record: Record | Row) -> bytes:
        """The first record, in the key's order, whose key equals that of ``record``.

        Raises :class:`RecordNotFound` (a ``KeyError``) when there is none; its
        ``nearest`` is the record that follows the key (or the last record).
        """
        key = self._number(key)
        probe = self._probe(key, record)
        with L.LOCK:
            self._load(probe)
            status = self._access(key, FIND)
            found = self._current(key) if status in (0, NOT_FOUND) else None
        if status == NOT_FOUND:
            error = RecordNotFound(status, self._lib.message(status), f"find in {self.name} by key {key}")
            error.nearest = found
            raise error
        raise_for(status, f"find in {self.name} by key {key}")
        assert found is not None
        return found

    def get(self, key: KeyRef | tuple[KeyRef, Any], value: Any = _MISSING,
            default: bytes | None = None) -> bytes | None:
        """As ``dict.get``: the record that :meth:`lookup` gives for the key's ``value``, or
        ``default`` when no record has it: ``f.get(0, 99)``, ``f.get("name", "Weber", b"")``,
        and as ``f[key, value]`` is looked up, ``f.get((0, 99), default)``. A record image
        (bytes longer than the key's field, holding it at its place) is taken as :meth:`find`
        takes it."""
        if isinstance(key, tuple):
            if len(key) != 2:
                raise TypeError("get((key, value), default) takes a (key, value) pair")
            default = default if value is _MISSING else value
            item: tuple[KeyRef, Any] = key
            key, value = item
        elif value is _MISSING:
            raise TypeError("get(key, value, default=None) needs the key's value")
        number = self._number(key)
        try:
            if isinstance(key, int) and _is_image(value, self._key(number)):
                return self.find(number, value)
            return self.lookup(key, value)
        except RecordNotFound:
            return default

    def lookup(self, key: KeyRef, value: KeyInput | Any) -> bytes:
        """The first record, in the key's order, whose key field holds ``value``: the field's
        bytes, an int for a number key, a str or bytes for a text key, (host, page, frame)
        or its text "HOST/PAGE/FRAME" (as isamtool prints it) for a page key; for a key named
        by its field, a value of that field. Raises :class:`RecordNotFound` (a ``KeyError``)
        when there is none."""
        number, value = self._resolve(key, value)
        return self.find(number, self._value_probe(number, value))

    def __getitem__(self, item: tuple[KeyRef, KeyInput | Any]) -> bytes:
        """``f[key, value]``: :meth:`lookup`."""
        if not isinstance(item, tuple) or len(item) != 2:
            raise TypeError("index a record file by (key number, key value)")
        return self.lookup(*item)

    def __contains__(self, item: object) -> bool:
        if not isinstance(item, tuple) or len(item) != 2:
            return False
        try:
            self.lookup(*item)
        except RecordNotFound:
            return False
        return True

    # --- rows, with a layout ---------------------------------------------------------

    def _need_layout(self) -> Layout:
        if self._layout is None:
            raise TypeError(f"{self.name} was opened without a layout: its records are bytes "
                            "(quelma.open(name, layout=quelma.Layout(...)))")
        return self._layout

    def rows(self, key: KeyRef = 0, *, start: Any = None, reverse: bool = False) -> Iterator[Row]:
        """Every record as a row of the layout, as :meth:`scan` reads them."""
        layout = self._need_layout()
        return (layout.decode(record) for record in self.scan(key, start=start, reverse=reverse))

    def row(self, key: KeyRef, value: Any, default: Any = _MISSING) -> Row:
        """The row of the record that :meth:`lookup` gives; ``default`` (when given) where
        no record has the value, else :class:`RecordNotFound` (a ``KeyError``)."""
        layout = self._need_layout()
        try:
            return layout.decode(self.lookup(key, value))
        except RecordNotFound:
            if default is _MISSING:
                raise
            return default

    def to_dicts(self, key: KeyRef = 0) -> list[dict[str, Any]]:
        """Every row as a dict of its fields, in the key's order: what ``csv.DictWriter``
        (with ``layout.fieldnames``) and ``pandas.DataFrame`` take."""
        return [row._asdict() for row in self.rows(key)]

    def to_columns(self, key: KeyRef = 0) -> dict[str, list[Any]]:
        """Every field's values in the key's order, one list per field: what
        ``pandas.DataFrame`` takes as columns."""
        layout = self._need_layout()
        columns: dict[str, list[Any]] = {name: [] for name in layout.fieldnames}
        for row in self.rows(key):
            for name, value in zip(layout.fieldnames, row):
                columns[name].append(value)
        return columns

    def _value_probe(self, key: int, value: KeyInput) -> bytes:
        """A record image with ``value`` in the key's field, zeros elsewhere."""
        field = self._key(key)
        encoded = encode_key_value(field, value)
        return bytes(field.offset) + encoded

    def _scan_placed(self, key: int) -> Iterator[tuple[int, bytes]]:
        """(record offset, record) in the key's order: the offset is the one in the key's
        index entry, as the file format defines it (key bytes, then a 32-bit offset)."""
        slot = self._handle.keys[key]
        width = slot.klen + ENTRY_OFFSET_SIZE
        for record in self.scan(key):
            with L.LOCK:
                at = slot.index
                if at is None:
                    raise FileNotOpen(Status.FILE_NOT_OPEN, "I/O operation on closed file", self.name)
                entry = ctypes.string_at(at + slot.pos * width + slot.klen, ENTRY_OFFSET_SIZE)
            yield int.from_bytes(entry, "little"), record

    # --- writes ------------------------------------------------------------------------

    def insert(self, data: Record | Row) -> None:
        """Adds a record. Keys need not be unique: equal keys keep insertion order."""
        self._require_open()
        record = self._checked_record(data)
        with L.LOCK:
            self._load(record)
            status = self._access(0, INSERT, len(record))
            busy, why = self._busy, self._reason(status)
        raise_for(status, f"insert into {self.name}", busy, why)

    def delete(self, key: KeyRef, record: Record | Row) -> None:
        """Deletes the record equal to ``record`` (as read), looked up through the key."""
        key = self._number(key)
        old = self._probe(key, record)
        with L.LOCK:
            self._position(key, old)
            self._load(old)
            status = self._access(key, DELETE, len(old))
            busy, why = self._busy, self._reason(status)
        raise_for(status, f"delete from {self.name}", busy, why)

    def update(self, key: KeyRef, data: Record | Row, record: Record | Row | None = None) -> None:
        """Replaces a record's contents by ``data`` of the same length.

        The record replaced is ``record`` (as read) when given; otherwise the one record
        whose key equals that of ``data`` under the key (ValueError when several have it).
        """
        key = self._number(key)
        new = self._checked_record(data)
        with L.LOCK:
            if record is None:
                self._position_unique(key, new)
            else:
                self._position(key, self._probe(key, record))
            self._load(new)
            status = self._access(key, UPDATE, len(new))
            busy, why = self._busy, self._reason(status)
        raise_for(status, f"update in {self.name}", busy, why)

    def _reason(self, status: int) -> str | None:
        """Why a call through the handle reported ``status``; holds the lock."""
        return self._lib.reason(self._ref, L.AT_FDCWD, self._raw_name, status) if status else None

    def _position(self, key: int, record: bytes) -> None:
        """Puts the key's position on the record equal to ``record``; holds the lock."""
        self._load(record)
        status = self._access(key, FIND)
        k = self._key(key)
        while status == 0:
            current = self._current(key)
            if current == record:
                return
            if not keys_equal(k, current, record):
                break
            status = self._access(key, NEXT)
        if status not in (0, NOT_FOUND, END_OF_FILE):
            raise_for(status, f"look up a record in {self.name}")
        raise RecordNotFound(NOT_FOUND, "no record equals the one given", f"{self.name}, key {key}")

    def _position_unique(self, key: int, record: bytes) -> None:
        """Puts the key's position on the only record with record's key; holds the lock."""
        self._load(record)
        raise_for(self._access(key, FIND), f"find in {self.name} by key {key}")
        status = self._access(key, NEXT)
        if status == 0:
            if keys_equal(self._key(key), self._current(key), record):
                raise ValueError(f"several records of {self.name} have this key {key}; "
                                 "pass record= to say which one to update")
            status = self._access(key, PREV)
        if status not in (0, END_OF_FILE):
            raise_for(status, f"find in {self.name} by key {key}")

    # --- closing -----------------------------------------------------------------------

    def flush(self) -> None:
        """Writes the index and clears the file's dirty mark, as a close would; unless the
        file was opened with ``sync=False``, the file is then on the disk."""
        self._require_open()
        with L.LOCK:
            status = self._lib.lib.isam_flush(self._ref)
            why = self._reason(status)
        raise_for(status, f"flush {self.name}", reason=why)

    def close(self) -> None:
        """Closes the file (saving its index); closing a closed file does nothing."""
        with L.LOCK:
            if not self._open:
                return
            self._open = False
            self._moved_all()
            why = None
            status = self._lib.lib.isam_close(self._ref)
            if status:
                why = self._lib.reason(None, L.AT_FDCWD, self._raw_name, status)
        raise_for(status, f"close {self.name}", reason=why)

    def __enter__(self) -> IsamFile:
        return self

    def __exit__(self, kind: type[BaseException] | None, error: BaseException | None,
                 trace: TracebackType | None) -> None:
        try:
            self.close()
        except IsamError as close_error:
            if error is None:
                raise
            error.add_note(f"and then: {close_error}")

    def __del__(self) -> None:
        if getattr(self, "_open", False):
            warnings.warn(f"record file {self.name!r} was never closed", ResourceWarning, 2)
            try:
                self.close()
            except Exception:  # nothing can report it any more
                pass


def _is_image(value: Any, key: Key) -> bool:
    """Whether a value given for a key is a record image rather than the key's value: bytes
    longer than the field that hold it at its place (no key value is longer than its field)."""
    return (isinstance(value, (bytes, bytearray, memoryview)) and len(value) > key.length
            and len(value) >= key.offset + key.length)
