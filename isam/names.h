// SPDX-License-Identifier: MIT
// The names of a record file's files: the data file's DOS name and the name its header
// keeps (the files beside it are looked up through the seam: io::sibling).
#pragma once

#include <string>

namespace isam {

// The data file's DOS name: the whole of `base` and ".dat".
std::string data_file_name(const char *base);
// What the header's name field holds for `base`: at most ISAM_NAME_MAX characters of it,
// and ".dat"; `out` holds kNameSize bytes.
void data_name(char *out, const char *base);

}  // namespace isam
