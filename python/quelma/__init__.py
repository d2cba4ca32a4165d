# SPDX-License-Identifier: MIT
"""Record files from Python, over the record file library's C interface.

>>> import quelma
>>> with quelma.open("people") as f:                 # doctest: +SKIP
...     for record in f.scan(key=1):
...         print(record)
>>> people = quelma.Layout("<h22s", "number name")   # doctest: +SKIP
>>> with quelma.open("people", layout=people) as f:  # doctest: +SKIP
...     print(f.row("number", 3).name, f.to_dicts("name"))

The shared library ``libquelma-isam.so.1`` is loaded at the first use: from the path in
``$QUELMA_ISAM_LIB``, else from beside this package, else from the library folder of the
prefix the package was installed into, else through the system's loader.
"""

from __future__ import annotations

import ctypes
from collections.abc import Iterable, Iterator, Sequence
from typing import Any

from . import _library as _L
from ._constants import MAX_KEYS, PAGE_KEY_BYTES, Mode, Status
from ._file import IsamFile, Name, Place, raise_for
from ._library import LibraryNotFound
from .dump import dump_lines, read_dump
from .export import records_from_sqlite, records_to_sqlite
from .errors import (
    BadKeyNumber,
    Busy,
    CannotOpen,
    EndOfFile,
    FileDirty,
    FileEmpty,
    FileFull,
    FileNotFound,
    FileNotOpen,
    IsamError,
    KeysDiffer,
    RecordExists,
    RecordNotFound,
    RecordTooLong,
    ScanInterrupted,
    SizeDiffers,
    UnspecifiedError,
)
from .keys import TYPE_NAMES, Key, type_number
from .layout import Field, Layout, Row
from .pages import PAGE_FILE, Page, pages

__all__ = [
    "open", "create", "reorganize", "pages", "library_version", "dump", "load", "__version__",
    "to_sqlite", "from_sqlite",
    "IsamFile", "Key", "Layout", "Field", "Row", "Page", "PAGE_FILE", "TYPE_NAMES", "LibraryNotFound",
    "Status", "Mode",
    "Busy",
    "IsamError", "FileNotFound", "FileNotOpen", "CannotOpen", "FileFull", "FileEmpty",
    "EndOfFile", "RecordExists", "RecordNotFound", "BadKeyNumber", "KeysDiffer",
    "UnspecifiedError", "FileDirty", "RecordTooLong", "SizeDiffers", "ScanInterrupted",
]

KeyFields = Sequence[Any]  # (type name or number, offset, length[, attribute])


def __getattr__(name: str) -> str:
    # __version__ is looked up only when asked for: from the sources it loads the library.
    if name == "__version__":
        return project_version()
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def project_version() -> str:
    """The project's version: written at the install, else (in the sources) the library's."""
    try:
        from ._version import VERSION  # type: ignore[import]
    except ImportError:
        return _L.library().version() or "unknown"
    return str(VERSION)


def open(name: Name, readonly: bool = False, *,  # noqa: A001 - as in quelma.open
         layout: Layout | None = None, timeout: float = 5.0, sync: bool = True) -> IsamFile:
    """Opens a record file by its base name: a path of any length, or a DOS name (``\\``
    separates, case need not match). ``readonly`` opens the data file for reading only, so
    that write-protected files and read-only mounts open; every change is then refused.
    ``layout`` declares the records' fields: they then read as named rows (see
    :class:`Layout` and :meth:`IsamFile.rows`). It opens and reads beside
    other readers and a writer, as that writer's last checkpoint left the file (its last
    flush or close, or one that the library made by itself as its changes grew).
    ``timeout`` is how long, in seconds, the open waits for a creation or reorganization
    that is replacing the file, and every change through the file waits for another writer
    to flush or close, as sqlite3's ``timeout`` (0: no wait); then :class:`Busy` ("in use by
    another program").

    By default a flush or close that returns has put the file on the disk, and a power loss
    at any moment leaves the last such state and some of the changes made after it, every
    record whole; a change itself syncs nothing. ``sync=False`` also leaves the flush and
    close to the system: faster, as for a bulk load, but a power loss (not a program's death)
    may then lose the changes made since the file was last clean and leave the file dirty or,
    rarely, clean and wrong.

    Raises :class:`FileNotFound`, :class:`CannotOpen` or :class:`FileDirty` (a file not
    closed properly; :func:`reorganize` repairs it).
    """
    return IsamFile(name, readonly=readonly, layout=layout, timeout=timeout, sync=sync)


def _key_definitions(keys: Iterable[KeyFields]) -> list[tuple[int, int, int, int]]:
    definitions = []
    for key in keys:
        if not 3 <= len(key) <= 4:
            raise ValueError(f"key {key!r}: give (type, offset, length) or (type, offset, length, attr)")
        type_, offset, length, attr = (*key, 0) if len(key) == 3 else key
        for what, value in (("offset", offset), ("length", length), ("attr", attr)):
            if not isinstance(value, int) or not 0 <= value <= 0xFFFF:
                raise ValueError(f"key {key!r}: {what} must be an int from 0 to 65535")
        definitions.append((attr, type_number(type_), offset, length))
    if len(definitions) > MAX_KEYS:
        raise ValueError(f"{len(definitions)} keys; a record file has at most {MAX_KEYS}")
    return definitions


def _exists(name: Name) -> bool:
    """Whether the library finds a data file by that name (opening tells, also for DOS names)."""
    try:
        IsamFile(name, readonly=True, timeout=0).close()
    except FileNotFound:
        return False
    except IsamError:
        return True
    return True


def create(name: Name, *, reclen: int = 0, maxrec: int, keys: Iterable[KeyFields],
           replace: bool = False, timeout: float = 5.0, sync: bool = True) -> None:
    """Creates an empty record file.

    ``reclen`` is the fixed record length (0: any length), ``maxrec`` the most records it
    will hold, ``keys`` a list of (type, offset, length[, attr]) with the type one of
    ``TYPE_NAMES`` (or its number). An existing file is replaced only with ``replace=True``,
    after waiting up to ``timeout`` seconds for other programs to let go of it. The new file
    is on the disk when it returns; with ``sync=False`` it is only handed to the system, and
    a power loss may lose it (as :func:`open` says).
    """
    place = Place(name)
    definitions = _key_definitions(keys)
    for what, value in (("reclen", reclen), ("maxrec", maxrec)):
        if not isinstance(value, int) or not 0 <= value <= 0xFFFF:
            raise ValueError(f"{what} must be an int from 0 to 65535")
    if not replace and _exists(name):
        raise FileExistsError(f"record file {name!r} exists; pass replace=True to replace it")
    definition = _L.Definition(place.name, reclen, maxrec, len(definitions))
    for slot, values in zip(definition.keys, definitions):
        slot.kattr, slot.ktype, slot.koffset, slot.klen = values
    lib = _L.library()
    flags = lib.wait_flags(timeout) | lib.sync_flags(sync)
    if not replace:
        _create_new(lib, definition, name, definitions, place, flags)
        return
    with place, _L.LOCK:
        lib.lib.isam_create_at(place.dirfd, definition, flags)
        status, busy = lib.status.value, lib.busy()
    raise_for(status if busy else 0, f"create {name!s}", busy)
    if status == Status.UNSPECIFIED:
        raise UnspecifiedError(status, lib.message(status) + _REFUSED, f"create {name!s}")
    raise_for(status, f"create {name!s}")


_REFUSED = ("; the parameters were refused or the files could not be written (each key must lie "
            f"inside a fixed record length, page keys need {PAGE_KEY_BYTES} bytes, "
            "maxrec × (key length + 4) ≤ 65535)")


def _create_new(lib: _L.Library, definition: _L.Definition, name: Name,
                definitions: list[tuple[int, int, int, int]], place: Place, flags: int) -> None:
    """Creates the file only where none exists: the library's open-or-create never replaces a
    file, also not one that another program makes meanwhile. A file found there that is not
    an empty one of this definition is reported as existing."""
    handle = _L.Handle()
    with place, _L.LOCK:
        lib.lib.isam_open_or_create_at(ctypes.byref(handle), place.dirfd, ctypes.byref(definition), flags)
        status, busy = lib.status.value, lib.busy()
        found = None
        if status == Status.OKAY:
            found = (handle.reclen, handle.maxrec, handle.nrec,
                     [(k.kattr, k.ktype, k.koffset, k.klen) for k in handle.keys[:handle.nkeys]])
            lib.lib.isam_close(ctypes.byref(handle))
            status = lib.status.value
    raise_for(status if busy else 0, f"create {name!s}", busy)
    if status == Status.FILE_NOT_FOUND:  # still no file: the creation was refused
        status = Status.UNSPECIFIED
    if status == Status.OKAY and found != (definition.reclen, definition.maxrec, 0, definitions):
        raise FileExistsError(f"record file {name!r} exists; pass replace=True to replace it")
    if status == Status.UNSPECIFIED:
        raise UnspecifiedError(status, lib.message(status) + _REFUSED, f"create {name!s}")
    raise_for(status, f"create {name!s}")


def reorganize(name: Name, *, timeout: float = 5.0, sync: bool = True) -> None:
    """Compacts a record file and rebuilds its index; also repairs a dirty file.

    Works through "isam.tmp" in the file's folder. Waits up to ``timeout`` seconds for other
    programs to let go of the file, then raises :class:`Busy`. Each step is on the disk
    before the next; ``sync=False`` skips that, and a power loss may then lose the work (as
    :func:`open` says).
    """
    place = Place(name)
    lib = _L.library()
    flags = lib.wait_flags(timeout) | lib.sync_flags(sync)
    with place, _L.LOCK:
        lib.lib.isam_reorganize_at(place.dirfd, place.name, flags)
        status, busy = lib.status.value, lib.busy()
        why = lib.reason(None, place.dirfd, place.name, status) if status else None
    raise_for(status, f"reorganize {name!s}", busy, why)


def library_version() -> str | None:
    """The loaded library's version text, or None when the library does not tell it."""
    return _L.library().version()


def dump(name: Name, key: int | None = None) -> Iterator[str]:
    """The lines of the file's dump (as ``isamtool dump`` writes them): in file order, or
    in key ``key``'s order. The file is open while the lines are taken."""
    with IsamFile(name, readonly=True) as file:
        yield from dump_lines(file, key)


def load(name: Name, lines: Iterable[str], *, replace: bool = False, sync: bool = True) -> int:
    """Creates a record file from a dump's lines (``isamtool dump``, :func:`dump`) and inserts
    its records in the dump's order; returns their number. The whole dump is read first.
    ``sync=False`` leaves the new file to the system rather than the disk (see :func:`open`)."""
    return _fill(name, *read_dump(lines), replace=replace, sync=sync)


def _fill(name: Name, reclen: int, maxrec: int, keys: list[Key], records: list[bytes], *,
          replace: bool, sync: bool) -> int:
    """Creates the file and inserts the records in their order; returns their number."""
    if isinstance(maxrec, int) and 0 <= maxrec < len(records):
        raise ValueError(f"{len(records)} records, but maxrec is {maxrec}")
    create(name, reclen=reclen, maxrec=maxrec, keys=keys, replace=replace, sync=sync)
    with IsamFile(name, sync=sync) as file:
        for record in records:
            file.insert(record)
    return len(records)


def to_sqlite(name: Name, database: str, *, key: int | None = None, table: str = "records",
              mode: str = "new") -> int:
    """Writes the records of a record file into a table of an SQLite database (as
    ``python3 -m quelma dump --to-sqlite`` and ``isamtool export`` do): each key's value,
    the record as a blob, and the file's definition in the table ``record_files``, so that
    :func:`from_sqlite` makes the file again. ``mode``: "new" (a table of that name must not
    exist), "replace" or "append". Returns the number of records."""
    with IsamFile(name, readonly=True) as file:
        return records_to_sqlite(database, file.keys, file.scan(key or 0), table, mode,
                                 reclen=file.reclen, maxrec=file.record_max)


def from_sqlite(name: Name, database: str, *, table: str = "records", replace: bool = False,
                sync: bool = True) -> int:
    """Creates a record file from a table that :func:`to_sqlite` (or ``isamtool export``)
    wrote: its definition, and its records in the table's row order. A row whose key
    columns were changed away from its data is refused (ValueError) before any file is made.
    Returns the number of records. ``sync`` as :func:`load` takes it."""
    return _fill(name, *records_from_sqlite(database, table), replace=replace, sync=sync)
