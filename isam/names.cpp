// SPDX-License-Identifier: MIT
// The names of a record file's files: the data file, and the index file and update
// journal beside the data file found, named after it.
#include "isam/names.h"

#include "isam/isam.h"

#include <cstring>

#include "platform/dos_name.h"

namespace isam {

std::string data_file_name(const char *base) {
    return std::string(base) + ".dat";
}

void data_name(char *out, const char *base) {
    size_t n = strnlen(base, ISAM_NAME_MAX);
    std::memcpy(out, base, n);
    std::memcpy(out + n, ".dat", 5);
}

std::string sibling_path(const std::string &data_path, const char *ending) {
    return dos::sibling_path(data_path, ending);
}

}  // namespace isam
