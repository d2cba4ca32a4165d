"""Whether another handle holds a record file: the library's handles take open-file-description
locks on the whole data file, so a probe on a descriptor of our own shows theirs."""

from __future__ import annotations

import fcntl
import os
import struct

# struct flock: l_type, l_whence, l_start, l_len, l_pid, with the C compiler's alignment.
_FLOCK = struct.Struct("@hhqqi4x")


def _resolve(folder: str, name: str) -> str | None:
    """The entry of ``folder`` named ``name``, exactly or else the one without regard to case."""
    if os.path.exists(os.path.join(folder, name)):
        return os.path.join(folder, name)
    try:
        matches = [e for e in os.listdir(folder or ".") if e.lower() == name.lower()]
    except OSError:
        return None
    return os.path.join(folder, matches[0]) if len(matches) == 1 else None


def data_path(base: str) -> str | None:
    """The host path of a record file's data file, its name given as the library takes it."""
    path = ""
    parts = base.replace("\\", "/").split("/")
    parts[-1] += ".dat"
    for number, part in enumerate(parts):
        if number == 0 and part == "":
            path = "/"
            continue
        if part in ("", "."):
            continue
        found = _resolve(path, part)
        if found is None:
            return None
        path = found
    return path


def held_by_other(path: str | None, exclusive_only: bool) -> bool:
    """Whether a lock of another open file description would refuse ours: any lock, or with
    ``exclusive_only`` a writer's."""
    if path is None:
        return False
    try:
        fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    except OSError:
        return False
    try:
        kind = fcntl.F_RDLCK if exclusive_only else fcntl.F_WRLCK
        probe = _FLOCK.pack(kind, os.SEEK_SET, 0, 0, 0)
        answer = fcntl.fcntl(fd, fcntl.F_OFD_GETLK, probe)
        return int(_FLOCK.unpack(answer)[0]) != fcntl.F_UNLCK
    except OSError:
        return False
    finally:
        os.close(fd)
