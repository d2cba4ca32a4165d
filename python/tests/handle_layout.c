/* SPDX-License-Identifier: MIT */
/*
 * Prints the sizes and field offsets of the C structures that the Python package mirrors
 * with ctypes, one "NAME VALUE" line each, for the test that compares the two; with the
 * argument "wait", the flags that ISAM_WAIT_MS makes of a few waits instead.
 */
#include <stddef.h>
#include <stdio.h>

#include "isam/isam.h"

#define FIELD(type, field) printf(#type "." #field " %zu\n", offsetof(type, field))

int main(int argc, char **argv) {
    if (argc > 1 && argv[1][0] == 'w') {
        unsigned long waits[] = {0, 1, 1500, ISAM_WAIT_MAX, ISAM_WAIT_MAX + 1ul, 0xFFFFFFFFul};
        for (size_t i = 0; i < sizeof waits / sizeof *waits; ++i)
            printf("%lu %u\n", waits[i], ISAM_WAIT_MS(waits[i]));
        return 0;
    }
    printf("IsamFile %zu\nIsamKey %zu\nIsamKeyDef %zu\nIsamDef %zu\n", sizeof(IsamFile),
           sizeof(IsamKey), sizeof(IsamKeyDef), sizeof(IsamDef));
    FIELD(IsamFile, magic);
    FIELD(IsamFile, stream);
    FIELD(IsamFile, name);
    FIELD(IsamFile, reclen);
    FIELD(IsamFile, maxrec);
    FIELD(IsamFile, nrec);
    FIELD(IsamFile, dirty);
    FIELD(IsamFile, freehead);
    FIELD(IsamFile, eod);
    FIELD(IsamFile, nkeys);
    FIELD(IsamFile, keys);
    FIELD(IsamKey, index);
    FIELD(IsamKey, kattr);
    FIELD(IsamKey, ktype);
    FIELD(IsamKey, koffset);
    FIELD(IsamKey, klen);
    FIELD(IsamKey, pos);
    FIELD(IsamKey, curlen);
    FIELD(IsamKeyDef, kattr);
    FIELD(IsamKeyDef, ktype);
    FIELD(IsamKeyDef, koffset);
    FIELD(IsamKeyDef, klen);
    FIELD(IsamDef, name);
    FIELD(IsamDef, reclen);
    FIELD(IsamDef, maxrec);
    FIELD(IsamDef, nkeys);
    FIELD(IsamDef, keys);
    return 0;
}
