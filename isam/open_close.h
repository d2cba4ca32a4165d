// SPDX-License-Identifier: MIT
// Opening and closing a record file: the work of isam_open_at and isam_close.
#pragma once

#include <cstdint>

#include "isam/io.h"
#include "isam/isam.h"

namespace isam {

// The flags of the calls that take a folder: true when they hold nothing but the flags of
// `allowed` and a wait (ISAM_WAIT_MS).
constexpr bool flags_valid(unsigned flags, unsigned allowed) {
    return (flags & 0xFFu & ~allowed) == 0;
}
// The wait, in milliseconds, that the flags ask for.
constexpr unsigned wait_of(unsigned flags) {
    return flags >> 8;
}

// Opens record file `name` in folder `dirfd` into the handle; the status it ends with.
uint16_t open_file(IsamFile *f, int dirfd, const char *name, unsigned flags = 0);
// Closes an open handle: a checkpoint (checkpoint.h) through `through` (the handle's data
// file when null), the header, then the locks and the data file. Returns the status: 11
// (with the mark of a file in use where a reader held the checkpoint off) when any of it
// failed or the handle had failed before. The handle is closed either way.
uint16_t close_file(IsamFile *f, io::File *through = nullptr);

}  // namespace isam
