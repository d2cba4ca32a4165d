// Opening and closing a record file: the work of isam_open_at and isam_close.
#pragma once

#include <cstdint>

#include "isam/isam.h"

namespace isam {

// Opens record file `name` in folder `dirfd` into the handle; the status it ends with.
uint16_t open_file(IsamFile *f, int dirfd, const char *name, unsigned flags = 0);
// Closes an open handle: saves the index, writes the header, closes the journal and the
// data file; false when any of it failed. The handle is closed either way.
bool close_file(IsamFile *f);

}  // namespace isam
