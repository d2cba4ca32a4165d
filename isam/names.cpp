// The names of a record file's files: the data file, and the index file and update
// journal named after it.
#include <cstring>

#include "isam/internal.h"

void isam_data_name(char *out, const char *base) {
    size_t n = strnlen(base, ISAM_NAME_MAX);
    std::memcpy(out, base, n);
    std::memcpy(out + n, ".dat", 5);
}

void isam_sibling_name(char *out, const char *data_name, const char *extension) {
    size_t n = strnlen(data_name, kIsamNameSize - 1);
    std::memcpy(out, data_name, n);
    out[n] = '\0';
    if (n >= 3) std::memcpy(out + n - 3, extension, 3);
}

void isam_index_name(char *out, const IsamFile *f) {
    isam_sibling_name(out, f->name, "idx");
}
