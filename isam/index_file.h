// SPDX-License-Identifier: MIT
// The index file: every key's entry array, one after the other, loaded at the opening and
// saved when the file becomes clean.
#pragma once

#include "isam/io.h"
#include "isam/isam.h"

namespace isam {

// Loads every key's entry array from the index file beside data file `data`; false when it
// is missing, short, or names an offset outside the frames.
bool load_index(IsamFile *f, const io::File *data);
// The one save of a record file: writes the entry arrays of `f` to the index file beside
// the data file's name (that of `named_by` where given, else that of `data`), then clears
// the dirty mark and writes the header through `data`. With `durable`, each step is on the
// disk before the next begins (the data file's changes, the index and its name, the
// cleared mark), and the last before it returns. True at once for a clean file. False
// when the data file has seen an error (it stays marked dirty) or the index cannot be
// written.
bool save_index(IsamFile *f, io::File *data, bool durable, const io::File *named_by = nullptr);
// Releases the entry arrays without saving them.
void drop_index(IsamFile *f);

}  // namespace isam
