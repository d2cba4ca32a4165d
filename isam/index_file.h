// SPDX-License-Identifier: MIT
// The index file: every key's entry array, one after the other, loaded at the opening and
// saved when the file becomes clean.
#pragma once

#include "isam/io.h"
#include "isam/isam.h"

namespace isam {

// Loads every key's entry array from the index file beside data file `data`; false when it
// is missing, short, or names an offset outside the frames, or cannot be opened (`why`
// then tells why, where given).
bool load_index(IsamFile *f, const io::File *data, io::Why *why = nullptr);
// Writes the entry arrays of `f` over the index file beside the data file's name (that of
// `named_by`), creating it where it is missing, and cuts it to its length; the index (and a
// new index's name) are on the disk when it returns, unless `named_by` skips syncs. False
// when it cannot be written.
bool write_index(const IsamFile *f, const io::File *named_by);
// The save of a copy made by reorganization: the index beside the name of `named_by`
// (write_index), then the cleared mark through `data`, on the disk when it returns (unless
// `data` skips syncs). True at once for a clean file; false when the data file has seen an
// error (it stays marked dirty) or the index cannot be written.
bool save_index(IsamFile *f, io::File *data, const io::File *named_by);
// Releases the entry arrays without saving them.
void drop_index(IsamFile *f);

}  // namespace isam
