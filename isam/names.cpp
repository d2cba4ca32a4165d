// SPDX-License-Identifier: MIT
// The names of a record file's files: the data file's DOS name and the name its header
// keeps.
#include "isam/names.h"

#include "isam/isam.h"

#include <cstring>

namespace isam {

std::string data_file_name(const char *base) {
    return std::string(base) + ".dat";
}

void data_name(char *out, const char *base) {
    size_t n = strnlen(base, ISAM_NAME_MAX);
    std::memcpy(out, base, n);
    std::memcpy(out + n, ".dat", 5);
}

}  // namespace isam
