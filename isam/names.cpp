// The names of a record file's two files.
#include <cstring>

#include "isam/internal.h"

void isam_data_name(char *out, const char *base) {
    size_t n = strnlen(base, ISAM_NAME_MAX);
    std::memcpy(out, base, n);
    std::memcpy(out + n, ".dat", 5);
}

void isam_index_name(char *out, const IsamFile *f) {
    size_t n = strnlen(f->name, kIsamNameSize - 1);
    std::memcpy(out, f->name, n);
    out[n] = '\0';
    if (n >= 3) std::memcpy(out + n - 3, "idx", 3);
}
