// The index file: every key's entry array, one after the other, loaded at the opening and
// saved when the file becomes clean.
#pragma once

#include "isam/isam.h"

namespace isam {

// Loads every key's entry array from the index file; false when it is missing, short, or
// names an offset outside the frames.
bool load_index(IsamFile *f);
// Saves the arrays and clears the dirty mark; true at once for a clean file. False when
// the data file has seen an error (it stays marked dirty) or the index cannot be written.
bool save_index(IsamFile *f);
// Saves the arrays and releases them.
bool release_index(IsamFile *f);
// Releases the entry arrays without saving them.
void drop_index(IsamFile *f);

}  // namespace isam
