// SPDX-License-Identifier: MIT
// The names of a record file's files: the data file, and the index file and update
// journal beside the data file found, named after it.
#pragma once

#include <string>

namespace isam {

// The data file's DOS name: the whole of `base` and ".dat".
std::string data_file_name(const char *base);
// What the header's name field holds for `base`: at most ISAM_NAME_MAX characters of it,
// and ".dat"; `out` holds kNameSize bytes.
void data_name(char *out, const char *base);
// The host path of the file beside the data file with `ending` ("idx", "jnl") in place
// of the data file's last three letters, found in the data file's own case first.
std::string sibling_path(const std::string &data_path, const char *ending);

}  // namespace isam
