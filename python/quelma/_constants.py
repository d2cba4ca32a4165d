# SPDX-License-Identifier: MIT
"""The numbers of the record file library's C interface (``isam/isam.h``, without the
``ISAM_`` prefix) and the layout of the kernel's page file (``folidex/page_file.h``), for
the whole package. A test compares them with the two headers."""

from __future__ import annotations

from enum import IntEnum
from struct import Struct, calcsize

# Sizes and limits.
MAX_KEYS = 10
NAME_MAX = 17
RECORD_LIMIT = 32760  # a record is shorter than this
ENTRY_OFFSET_SIZE = 4  # an index entry: the key's bytes, then these of the record's offset

# Flags of the calls that take a folder.
READ_ONLY = 0x1
# Changes are handed to the system, never forced onto the disk: a power loss may lose them.
NO_SYNC = 0x2
# Waiting for a file that another handle holds: ISAM_WAIT_MS(ms) puts the milliseconds, at
# most WAIT_MAX, above the other flags.
WAIT_MAX = 0xFFFFFF
WAIT_SHIFT = 8


class Status(IntEnum):
    """The library's status codes."""

    OKAY = 0
    FILE_NOT_FOUND = 1
    FILE_NOT_OPEN = 2
    CANNOT_OPEN = 3
    FILE_FULL = 4
    FILE_EMPTY = 5
    END_OF_FILE = 6
    RECORD_EXISTS = 7
    RECORD_NOT_FOUND = 8
    BAD_KEYNUMBER = 9
    KEYS_DIFFER = 10
    UNSPECIFIED = 11
    FILE_DIRTY = 12
    RECORD_TOO_LONG = 13
    SIZE_DIFFERS = 14


class Mode(IntEnum):
    """The access modes of ``isam_access``."""

    FIRST = 0
    LAST = 1
    CURRENT = 2
    PREV = 3
    NEXT = 4
    FIND = 5
    INSERT = 6
    DELETE = 7
    UPDATE = 8
    SYNC = 9


class KeyType(IntEnum):
    """The key compare types (``ISAM_KEY_``); their lower-case names are the binding's."""

    SIGNED = 0
    UNSIGNED = 1
    NONE = 2
    NOCASE = 3
    BYTES = 4
    PAGE = 5


# The page file: its DOS name, and the little-endian fields without gaps in front of each
# record's page content (hostid, page, frame, lastaccess, pagever, inclver).
PAGE_FILE_NAME = "KOMDAT\\ocspages"
PAGE_FIELD_NAMES = ("hostid", "page", "frame", "lastaccess", "pagever", "inclver")
PAGE_FIELDS = Struct("<BiBIhh")
PAGE_FIELD_BYTES = PAGE_FIELDS.size
HOSTID_AT, PAGE_AT, FRAME_AT, LASTACCESS_AT, PAGEVER_AT, INCLVER_AT = (
    calcsize(PAGE_FIELDS.format[:count]) for count in range(1, len(PAGE_FIELD_NAMES) + 1)
)
# The page key (compare type PAGE: host byte, 32-bit page number, frame byte) lies on the
# first three fields; key 0 orders by it, key 1 by last access.
PAGE_KEY_BYTES = FRAME_AT + 1 - HOSTID_AT
PAGE_KEY_NUMBER, ACCESS_KEY_NUMBER = 0, 1
