// The names of a record file's files: the data file, and the index file and update
// journal beside the data file found, named after it.
#include <cstring>

#include "isam/internal.h"
#include "platform/dos_name.h"

void isam_data_name(char *out, const char *base) {
    size_t n = strnlen(base, ISAM_NAME_MAX);
    std::memcpy(out, base, n);
    std::memcpy(out + n, ".dat", 5);
}

namespace isam {

std::string sibling_path(const std::string &data_path, const char *ending) {
    return dos::sibling_path(data_path, ending);
}

}  // namespace isam
