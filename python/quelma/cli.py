# SPDX-License-Identifier: MIT
"""The command line: info, dump, load and pages, as JSON lines or into an SQLite database.

Exit status: 0 done; 1 the operation failed; 2 the record file cannot be opened
(missing, not a record file, dirty); 64 bad arguments; 75 another program holds the file
(try again), as isamtool says.
"""

from __future__ import annotations

import argparse
import json
import os
import sqlite3
import sys
from collections.abc import Iterable, Sequence
from typing import Any, NoReturn

from . import export
from . import from_sqlite
from . import load as load_records
from ._file import IsamFile
from ._library import LibraryNotFound
from .dump import dump_lines
from .errors import Busy, CannotOpen, FileDirty, FileNotFound, IsamError
from .pages import ORDERS, PAGE_FILE, pages

EXIT_FAILED, EXIT_UNREADABLE, EXIT_USAGE, EXIT_BUSY = 1, 2, 64, 75


class Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        self.print_usage(sys.stderr)
        self.exit(EXIT_USAGE, f"{self.prog}: {message}\n")


def version() -> str:
    """The project's version: written at the install, else (in the sources) the library's."""
    from . import project_version

    return project_version()


class _Version(argparse.Action):
    """--version, looked up only when asked for (from the sources it loads the library)."""

    def __init__(self, option_strings: Sequence[str], dest: str, **kwargs: Any) -> None:
        super().__init__(option_strings, dest, nargs=0, help="print the version and exit")

    def __call__(self, parser: argparse.ArgumentParser, *_: Any) -> NoReturn:
        print(f"quelma {version()}")
        parser.exit()


def _parser() -> Parser:
    parser = Parser(prog="python3 -m quelma", description=__doc__.split("\n")[0])
    parser.add_argument("--version", action=_Version)
    commands = parser.add_subparsers(dest="command", required=True, parser_class=Parser)
    info = commands.add_parser("info", help="the file's definition and counts, one line")
    info.add_argument("base", metavar="BASE", help="base name, without .dat/.idx")
    dump = commands.add_parser("dump", help="the definition, then one line per record (as isamtool dump)")
    dump.add_argument("base", metavar="BASE")
    dump.add_argument("--key", type=int, help="the key whose order to use (default: file order)")
    load = commands.add_parser("load", help="a new record file from a dump on standard input, "
                               "or from an SQLite table")
    load.add_argument("base", metavar="BASE")
    load.add_argument("--replace", action="store_true", help="replace an existing record file")
    load.add_argument("--force", dest="replace", action="store_true", help=argparse.SUPPRESS)
    load.add_argument("--from-sqlite", metavar="FILE.db",
                      help="read the table that dump --to-sqlite (or isamtool export) wrote "
                           "into this database, not standard input")
    load.add_argument("--table", metavar="NAME", default="records",
                      help="--from-sqlite: the table (default records)")
    load.add_argument("--no-sync", dest="sync", action="store_false",
                      help="hand the file to the system without forcing it onto the disk: "
                           "faster, but a power loss may lose it")
    listing = commands.add_parser("pages", help="the page file's records, decoded")
    listing.add_argument("base", metavar="BASE", nargs="?", default=PAGE_FILE,
                         help=f"the page file (default {PAGE_FILE})")
    listing.add_argument("--order", choices=list(ORDERS), default="page")
    for command in (dump, listing):
        command.add_argument("--to-sqlite", metavar="FILE.db",
                             help="write a new table into this SQLite database instead")
        command.add_argument("--table", metavar="NAME",
                             help="the table's name (default: records, or pages)")
        existing = command.add_mutually_exclusive_group()
        existing.add_argument("--replace", dest="table_mode", action="store_const",
                              const="replace", help="replace a table of that name")
        existing.add_argument("--append", dest="table_mode", action="store_const",
                              const="append", help="add the rows to a table of that name")
    return parser


def _print_lines(rows: Iterable[dict[str, Any]]) -> None:
    for row in rows:
        sys.stdout.write(json.dumps(row, ensure_ascii=False) + "\n")


def _info(base: str) -> None:
    with IsamFile(base, readonly=True) as file:
        keys = [dict(key._asdict()) for key in file.keys]
        _print_lines([{"name": file.name, "reclen": file.reclen, "maxrec": file.record_max,
                       "nrec": file.record_count, "keys": keys}])


def _dump(base: str, key: int | None, database: str | None, table: str | None,
          mode: str | None) -> None:
    with IsamFile(base, readonly=True) as file:
        if database:
            name = table or "records"
            count = export.records_to_sqlite(database, file.keys, file.scan(key or 0), name,
                                             mode or "new", reclen=file.reclen,
                                             maxrec=file.record_max)
            print(f"wrote {count} records of {base} to {database} (table {name})")
        else:
            sys.stdout.writelines(dump_lines(file, key))


def _load(base: str, replace: bool, database: str | None, table: str, sync: bool) -> None:
    if database:
        count = from_sqlite(base, database, table=table, replace=replace, sync=sync)
    else:
        count = load_records(base, sys.stdin, replace=replace, sync=sync)
    print(f"loaded {count} record{'' if count == 1 else 's'} into {base}")


def _pages(base: str, order: str, database: str | None, table: str | None,
           mode: str | None) -> None:
    listing = pages(base, order)
    if database:
        name = table or "pages"
        count = export.pages_to_sqlite(database, listing, name, mode or "new")
        print(f"wrote {count} pages of {base} to {database} (table {name})")
    else:
        _print_lines(export.page_row(page) for page in listing)


def _run(arguments: argparse.Namespace) -> None:
    if arguments.command == "info":
        _info(arguments.base)
    elif arguments.command == "dump":
        _dump(arguments.base, arguments.key, arguments.to_sqlite, arguments.table,
              arguments.table_mode)
    elif arguments.command == "load":
        _load(arguments.base, arguments.replace, arguments.from_sqlite, arguments.table,
              arguments.sync)
    else:
        _pages(arguments.base, arguments.order, arguments.to_sqlite, arguments.table,
               arguments.table_mode)


def main(argv: Sequence[str] | None = None) -> int:
    """Runs one command; returns the exit status."""
    arguments = _parser().parse_args(argv)
    try:
        _run(arguments)
        sys.stdout.flush()
    except BrokenPipeError:
        # The reader went away (as `| head` does): no message, and no second error at exit.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return EXIT_FAILED
    except Busy as error:
        print(f"quelma: {error}", file=sys.stderr)
        return EXIT_BUSY
    except (FileNotFound, CannotOpen, FileDirty) as error:
        print(f"quelma: {error}", file=sys.stderr)
        return EXIT_UNREADABLE
    except (IsamError, LibraryNotFound, sqlite3.Error, ValueError, OSError) as error:
        print(f"quelma: {error}", file=sys.stderr)
        return EXIT_FAILED
    return 0
