# SPDX-License-Identifier: MIT
"""Loading the shared record file library and declaring its C interface for ctypes.

The layout of the structures below mirrors ``isam/isam.h`` on this machine: ctypes
applies the platform's alignment rules, as the C compiler does.
"""

from __future__ import annotations

import ctypes
import os
import threading
from pathlib import Path
from typing import Any

from ._constants import MAX_KEYS, NO_SYNC, WAIT_MAX, WAIT_SHIFT

SONAME = "libquelma-isam.so.1"
ENV_VARIABLE = "QUELMA_ISAM_LIB"

AT_FDCWD = -100  # <fcntl.h>: the current folder, for the calls relative to a folder
# The largest size a caller can pass; a frame's length word is read as 16 bits, so no
# record the library can deliver is longer.
BUFFER_SIZE = 0xFFFF

# One lock around every call into the library: its status word is global, and a handle's
# positions must not change between a call and the reading of its outcome.
LOCK = threading.RLock()


class KeySlot(ctypes.Structure):
    """One key slot of the handle (``IsamKey``)."""

    _fields_ = [
        ("index", ctypes.c_void_p),
        ("kattr", ctypes.c_uint16),
        ("ktype", ctypes.c_uint16),
        ("koffset", ctypes.c_uint16),
        ("klen", ctypes.c_uint16),
        ("pos", ctypes.c_uint16),
        ("curlen", ctypes.c_uint16),
    ]


class Handle(ctypes.Structure):
    """The open-file handle (``IsamFile``); a zeroed one is closed."""

    _fields_ = [
        ("magic", ctypes.c_char * 4),
        ("stream", ctypes.c_void_p),
        ("name", ctypes.c_char * 22),
        ("reclen", ctypes.c_uint16),
        ("maxrec", ctypes.c_uint16),
        ("nrec", ctypes.c_uint16),
        ("dirty", ctypes.c_uint16),
        ("freehead", ctypes.c_uint32),
        ("eod", ctypes.c_uint32),
        ("nkeys", ctypes.c_uint16),
        ("keys", KeySlot * MAX_KEYS),
    ]


class KeyDefinition(ctypes.Structure):
    """Creation parameters of one key (``IsamKeyDef``)."""

    _fields_ = [
        ("kattr", ctypes.c_uint16),
        ("ktype", ctypes.c_uint16),
        ("koffset", ctypes.c_uint16),
        ("klen", ctypes.c_uint16),
    ]


class Definition(ctypes.Structure):
    """Creation parameters of a record file (``IsamDef``)."""

    _fields_ = [
        ("name", ctypes.c_char_p),
        ("reclen", ctypes.c_uint16),
        ("maxrec", ctypes.c_uint16),
        ("nkeys", ctypes.c_uint16),
        ("keys", KeyDefinition * MAX_KEYS),
    ]


class LibraryNotFound(OSError):
    """The shared record file library could not be loaded from any of its places."""


def _try(path: str, where: str, reasons: list[str]) -> ctypes.CDLL | None:
    try:
        return ctypes.CDLL(path)
    except OSError as error:
        reasons.append(f"  {where}: {error}")
        return None


def _installed_library_dir() -> str | None:
    """The library folder of the prefix the package was installed into, as the install
    wrote it down; None in the sources."""
    try:
        from ._version import LIBRARY_DIR  # type: ignore[import]
    except ImportError:
        return None
    return str(LIBRARY_DIR) or None


def _load() -> ctypes.CDLL:
    """Loads the library from $QUELMA_ISAM_LIB, else beside the package, else from the
    library folder of the prefix the package was installed into, else by SONAME."""
    reasons: list[str] = []
    configured = os.environ.get(ENV_VARIABLE)
    if configured:
        lib = _try(configured, f"${ENV_VARIABLE}", reasons)
        if lib:
            return lib
    else:
        reasons.append(f"  ${ENV_VARIABLE}: not set")
    package = Path(__file__).resolve().parent
    for path in (package / SONAME, package.parent / SONAME):
        if not path.exists():
            reasons.append(f"  beside the package: no {path}")
            continue
        lib = _try(str(path), "beside the package", reasons)
        if lib:
            return lib
    installed = _installed_library_dir()
    if installed:
        path = Path(installed) / SONAME
        if path.exists():
            lib = _try(str(path), "the install's library folder", reasons)
            if lib:
                return lib
        else:
            reasons.append(f"  the install's library folder: no {path}")
    lib = _try(SONAME, "the system loader", reasons)
    if lib:
        return lib
    raise LibraryNotFound(
        f"cannot load the record file library {SONAME}; tried:\n"
        + "\n".join(reasons)
        + f"\nSet {ENV_VARIABLE} to the library's path, or install the library."
    )


def _declare(lib: ctypes.CDLL) -> None:
    handle_p = ctypes.POINTER(Handle)
    u16, i16 = ctypes.c_uint16, ctypes.c_int16
    signatures = {
        "isam_open": (None, [handle_p, ctypes.c_char_p]),
        "isam_close": (u16, [handle_p]),
        "isam_flush": (u16, [handle_p]),
        "isam_record_count": (u16, [handle_p]),
        "isam_record_max": (u16, [handle_p]),
        "isam_record_length": (u16, [handle_p, i16]),
        "isam_message": (ctypes.c_char_p, [u16]),
        "isam_access": (None, [handle_p, ctypes.c_void_p, u16, i16, i16]),
        "isam_create": (None, [ctypes.POINTER(Definition)]),
        "isam_open_or_create": (None, [handle_p, ctypes.POINTER(Definition)]),
        "isam_reorganize": (None, [ctypes.c_char_p]),
        "isam_open_at": (None, [handle_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_uint]),
        "isam_create_at": (None, [ctypes.c_int, ctypes.POINTER(Definition), ctypes.c_uint]),
        "isam_open_or_create_at": (None, [handle_p, ctypes.c_int, ctypes.POINTER(Definition),
                                          ctypes.c_uint]),
        "isam_reorganize_at": (None, [ctypes.c_int, ctypes.c_char_p, ctypes.c_uint]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes


class Library:
    """The loaded library: its functions and its status word."""

    def __init__(self, lib: ctypes.CDLL) -> None:
        _declare(lib)
        self.lib = lib
        self.status = ctypes.c_uint16.in_dll(lib, "isam_status")
        # A library older than isam_busy tells no busy file and takes no wait.
        self._busy = getattr(lib, "isam_busy", None)
        if self._busy is not None:
            self._busy.restype = ctypes.c_int
            self._busy.argtypes = []
        # ... nor the reason for a status, which its message then stands for.
        self._reason = getattr(lib, "isam_reason", None)
        if self._reason is not None:
            self._reason.restype = ctypes.c_size_t
            self._reason.argtypes = [ctypes.POINTER(Handle), ctypes.c_int, ctypes.c_char_p,
                                     ctypes.c_uint16, ctypes.c_char_p, ctypes.c_size_t]

    def busy(self) -> bool:
        """Whether the last call that set the status failed only because another handle, in
        this program or another, holds the file; read under LOCK right after that call."""
        return self._busy is not None and self._busy() == 1

    def wait_flags(self, timeout: float) -> int:
        """The flags that ask a call to wait up to ``timeout`` seconds for a file in use."""
        if isinstance(timeout, bool) or not isinstance(timeout, (int, float)) or not timeout >= 0:
            raise ValueError(f"timeout must be a number of seconds, 0 or more, not {timeout!r}")
        if self._busy is None:
            return 0
        return (WAIT_MAX if timeout * 1000 >= WAIT_MAX else round(timeout * 1000)) << WAIT_SHIFT

    def sync_flags(self, sync: bool) -> int:
        """The flags that let a call's changes stay with the system (``sync=False``) rather
        than be forced onto the disk. A library older than isam_busy takes no such flag."""
        return 0 if sync or self._busy is None else NO_SYNC

    def message(self, status: int) -> str:
        """The library's text for a status code."""
        text: bytes | None = self.lib.isam_message(status)
        return text.decode("ascii", "replace") if text else "unknown error"

    def reason(self, handle: Any, dirfd: int, name: bytes | None, status: int) -> str:
        """Why the call just made reported ``status`` (isam_reason): what the files show and
        the way out, else the status's message. ``handle`` is the handle the call went
        through (``ctypes.byref``), or None; read under LOCK right after that call."""
        if self._reason is None:
            return self.message(status)
        size = 512
        while True:
            buffer = ctypes.create_string_buffer(size)
            needed = int(self._reason(handle, dirfd, name, status, buffer, size))
            if needed < size:
                return os.fsdecode(buffer.value)
            size = needed + 1

    def version(self) -> str | None:
        """The library's version text, or None when the library does not tell it."""
        try:
            function = self.lib.isam_version
        except AttributeError:
            return None
        function.restype = ctypes.c_char_p
        function.argtypes = []
        text = function()
        return text.decode("ascii", "replace") if text else None


_loaded: Library | None = None


def library() -> Library:
    """The library, loaded at the first use."""
    global _loaded
    with LOCK:
        if _loaded is None:
            _loaded = Library(_load())
        return _loaded
