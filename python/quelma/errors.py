# SPDX-License-Identifier: MIT
"""The exceptions of the binding: one family, ``IsamError`` (an ``OSError``), one subclass per
status, each also of the built-in exception a Python programmer would catch for it."""

from __future__ import annotations

import errno as _errno

from ._constants import Status as Status  # errors.Status: the codes these exceptions carry


def _status(status: int | None) -> Status | int | None:
    if status is None:
        return None
    try:
        return Status(status)
    except ValueError:
        return status


class IsamError(OSError):
    """A record file operation failed.

    ``status`` is the library's status code (a :class:`Status`; ``None`` for failures the
    binding itself detects), ``message`` why it failed as the library's isam_reason tells it
    (what the files show and the way out; the status's text where they show nothing more),
    ``operation`` what was being done. ``errno`` is set where a system error number says the same (ENOENT, EAGAIN).
    """

    status: Status | int | None = None
    errno_code: int | None = None  # the errno of the whole class, if any

    def __init__(self, status: int | None, message: str, operation: str = "") -> None:
        if self.errno_code is None:
            super().__init__(message)
        else:
            super().__init__(self.errno_code, message)
        self.status = _status(status)
        self.message = message
        self.operation = operation

    def __str__(self) -> str:
        where = f"{self.operation}: " if self.operation else ""
        code = f" (status {int(self.status)})" if self.status is not None else ""
        return f"{where}{self.message}{code}"

    def __reduce__(self) -> tuple[type[IsamError], tuple[int | None, str, str]]:
        return type(self), (self.status, self.message, self.operation)


class FileNotFound(IsamError, FileNotFoundError):
    """Status 1: the data file does not exist or cannot be opened."""

    errno_code = _errno.ENOENT


class FileNotOpen(IsamError, ValueError):
    """Status 2: the handle is closed (a ``ValueError``, as for Python's closed files)."""


class CannotOpen(IsamError):
    """Status 3: not a record file, or its index cannot be loaded."""


class FileFull(IsamError):
    """Status 4: the file holds its maximum number of records."""


class FileEmpty(IsamError):
    """Status 5: the file holds no records."""


class EndOfFile(IsamError):
    """Status 6: moved past the last or before the first record of a key."""


class RecordExists(IsamError):
    """Status 7: kept for callers; the library never reports it."""


class RecordNotFound(IsamError, KeyError):
    """Status 8: no record has the key searched for.

    ``nearest`` holds the record the library delivered instead (the first one that
    sorts after the key, or the last one), or ``None``.
    """

    nearest: bytes | None = None

    __str__ = IsamError.__str__


class BadKeyNumber(IsamError, IndexError):
    """Status 9: the file has no key of that number."""


class KeysDiffer(IsamError):
    """Status 10: the record given does not match the current record's key."""


class UnspecifiedError(IsamError):
    """Status 11: a read or write failed, or the parameters were refused."""


class FileDirty(IsamError):
    """Status 12: a program ended while changing the file; :func:`quelma.reorganize` (or
    ``isamtool compact``) repairs it, as the message says."""


class RecordTooLong(IsamError):
    """Status 13: the record is longer than the buffer."""


class SizeDiffers(IsamError):
    """Status 14: an update's length differs from the record's."""


class ScanInterrupted(IsamError, RuntimeError):
    """Another call on the same handle moved a scan's position before it ended."""


class Busy(IsamError, BlockingIOError):
    """Another handle, in this program or another, holds the file, as the library's
    isam_busy() tells: its lock refused this one, after the wait that ``timeout`` asked
    for. Another writer keeps a change out (status 11), any open handle a creation or a
    reorganization (11), and a creation or reorganization under way an open (3). Nothing is
    damaged; trying again later may succeed."""

    errno_code = _errno.EAGAIN


BY_STATUS: dict[int, type[IsamError]] = {
    Status.FILE_NOT_FOUND: FileNotFound,
    Status.FILE_NOT_OPEN: FileNotOpen,
    Status.CANNOT_OPEN: CannotOpen,
    Status.FILE_FULL: FileFull,
    Status.FILE_EMPTY: FileEmpty,
    Status.END_OF_FILE: EndOfFile,
    Status.RECORD_EXISTS: RecordExists,
    Status.RECORD_NOT_FOUND: RecordNotFound,
    Status.BAD_KEYNUMBER: BadKeyNumber,
    Status.KEYS_DIFFER: KeysDiffer,
    Status.UNSPECIFIED: UnspecifiedError,
    Status.FILE_DIRTY: FileDirty,
    Status.RECORD_TOO_LONG: RecordTooLong,
    Status.SIZE_DIFFERS: SizeDiffers,
}


def error_for(status: int, message: str, operation: str) -> IsamError:
    """The exception for a non-zero status."""
    return BY_STATUS.get(status, IsamError)(status, message, operation)
