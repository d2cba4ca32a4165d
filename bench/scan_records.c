/* SPDX-License-Identifier: MIT */
/*
 * Times scans of a record file in one key's order through the library's C interface, the
 * baseline of bench/python_scan.py. Prints the record count and the median nanoseconds
 * per record of RUNS scans (the file stays open; each scan is ISAM_FIRST, then ISAM_NEXT
 * until status 6).
 *
 * Usage: scan_records BASE [KEY [RUNS]]
 */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "isam/isam.h"

enum { kBufferSize = 65535, kMaxRuns = 1000 };

static unsigned char buffer[kBufferSize];

static double now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

/* One scan; returns the records read, or -1 when the scan ended with an error. */
static long scan(IsamFile *f, int16_t key) {
    long count = 0;
    isam_access(f, buffer, kBufferSize, key, ISAM_FIRST);
    while (isam_ok()) {
        ++count;
        isam_access(f, buffer, kBufferSize, key, ISAM_NEXT);
    }
    return isam_status == ISAM_END_OF_FILE ? count : -1;
}

static int compare_doubles(const void *a, const void *b) {
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv) {
    if (argc < 2 || argc > 4) {
        fprintf(stderr, "usage: scan_records BASE [KEY [RUNS]]\n");
        return 64;
    }
    int16_t key = (int16_t)(argc > 2 ? atoi(argv[2]) : 0);
    int runs = argc > 3 ? atoi(argv[3]) : 50;
    if (runs < 1 || runs > kMaxRuns) runs = 50;
    IsamFile f = {0};
    isam_open(&f, argv[1]);
    if (!isam_ok()) {
        fprintf(stderr, "scan_records: %s: %s\n", argv[1], isam_message(isam_status));
        return 2;
    }
    static double per_record[kMaxRuns];
    long count = scan(&f, key); /* warm-up */
    for (int i = 0; i < runs && count > 0; ++i) {
        double start = now_ns();
        scan(&f, key);
        per_record[i] = (now_ns() - start) / (double)count;
    }
    uint16_t closed = isam_close(&f);
    if (count <= 0 || closed != ISAM_OKAY) {
        fprintf(stderr, "scan_records: the scan failed: %s\n", isam_message(isam_status));
        return 1;
    }
    qsort(per_record, (size_t)runs, sizeof per_record[0], compare_doubles);
    printf("records %ld\nns_per_record %.1f\n", count, per_record[runs / 2]);
    return 0;
}
