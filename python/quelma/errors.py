"""The exceptions of the binding: one family, ``IsamError``, one subclass per status."""

from __future__ import annotations


class IsamError(Exception):
    """A record file operation failed.

    ``status`` is the library's status code (``None`` for failures the binding itself
    detects), ``message`` the library's text for it, ``operation`` what was being done.
    """

    status: int | None = None

    def __init__(self, status: int | None, message: str, operation: str = "") -> None:
        super().__init__(status, message, operation)
        self.status = status
        self.message = message
        self.operation = operation

    def __str__(self) -> str:
        where = f"{self.operation}: " if self.operation else ""
        code = f" (status {self.status})" if self.status is not None else ""
        return f"{where}{self.message}{code}"


class FileNotFound(IsamError):
    """Status 1: the data file does not exist or cannot be opened."""


class FileNotOpen(IsamError):
    """Status 2: the handle is closed."""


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
    """Status 12: the file was not closed properly; reorganize it to repair it."""


class RecordTooLong(IsamError):
    """Status 13: the record is longer than the buffer."""


class SizeDiffers(IsamError):
    """Status 14: an update's length differs from the record's."""


class ScanInterrupted(IsamError, RuntimeError):
    """Another call on the same handle moved a scan's position before it ended."""


BY_STATUS: dict[int, type[IsamError]] = {
    1: FileNotFound,
    2: FileNotOpen,
    3: CannotOpen,
    4: FileFull,
    5: FileEmpty,
    6: EndOfFile,
    7: RecordExists,
    8: RecordNotFound,
    9: BadKeyNumber,
    10: KeysDiffer,
    11: UnspecifiedError,
    12: FileDirty,
    13: RecordTooLong,
    14: SizeDiffers,
}


def error_for(status: int, message: str, operation: str) -> IsamError:
    """The exception for a non-zero status."""
    return BY_STATUS.get(status, IsamError)(status, message, operation)
