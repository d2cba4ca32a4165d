/* SPDX-License-Identifier: MIT */
/*
 * The library's header used from C: a record file created, written, read in key order
 * and closed through the C interface alone. Compiled as C.
 */
#include <string.h>

#include "isam/isam.h"

/* Returns 0 when every step behaved, else the number of the step that did not. */
int c_header_workload(void) {
    IsamDef def;
    IsamFile file;
    char record[8];
    const char *names[] = {"delta", "alpha", "charlie"};
    const char *sorted[] = {"alpha", "charlie", "delta"};
    int i;

    memset(&def, 0, sizeof def);
    memset(&file, 0, sizeof file);
    def.name = "c_rows";
    def.reclen = sizeof record;
    def.maxrec = 10;
    def.nkeys = 1;
    def.keys[0].ktype = ISAM_KEY_NOCASE;
    def.keys[0].klen = sizeof record;

    isam_open_or_create(&file, &def);
    if (!isam_ok()) return 1;
    for (i = 0; i < 3; ++i) {
        memset(record, 0, sizeof record);
        strcpy(record, names[i]);
        isam_access(&file, record, sizeof record, 0, ISAM_INSERT);
        if (isam_status != ISAM_OKAY) return 2;
    }
    if (isam_record_count(&file) != 3 || isam_record_max(&file) != 10) return 3;
    isam_access(&file, record, sizeof record, 0, ISAM_FIRST);
    for (i = 0; isam_ok(); ++i) {
        if (i >= 3 || strcmp(record, sorted[i]) != 0) return 4;
        isam_access(&file, record, sizeof record, 0, ISAM_NEXT);
    }
    if (i != 3 || isam_status != ISAM_END_OF_FILE) return 5;
    if (strcmp(isam_message(isam_status), "end of file") != 0) return 6;
    if (isam_record_length(&file, 0) != sizeof record) return 7;
    if (isam_close(&file) != ISAM_OKAY || file.stream != NULL) return 8;
    return 0;
}
