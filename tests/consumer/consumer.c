/* SPDX-License-Identifier: MIT */
/*
 * A program outside the project, built against the installed record file library: it
 * creates a record file, writes records out of key order, closes it, opens it again and
 * reads the records back in the order of each key. Usage: consumer BASE VERSION.
 * Exits 0 when every record comes back as expected.
 */
#include <isam/isam.h>
#include <stdio.h>
#include <string.h>

#define RECLEN 16

struct Person {
    int16_t number;
    const char *name;
};

static const struct Person people[] = {{3, "weber"}, {1, "Mueller"}, {2, "adler"}};
static const char *const by_number[] = {"Mueller", "adler", "weber"};
static const char *const by_name[] = {"adler", "Mueller", "weber"};

static int fail(const char *what) {
    fprintf(stderr, "consumer: %s: %s\n", what, isam_message(isam_status));
    return 1;
}

static int write_people(const char *base) {
    IsamDef def = {base, RECLEN, 10, 2, {{0, ISAM_KEY_SIGNED, 0, 2}, {0, ISAM_KEY_NOCASE, 2, 14}}};
    IsamFile f = {0};
    isam_create(&def);
    if (!isam_ok()) return fail("create");
    isam_open(&f, base);
    if (!isam_ok()) return fail("open");
    for (size_t i = 0; i < sizeof people / sizeof people[0]; i++) {
        unsigned char rec[RECLEN] = {0};
        rec[0] = (unsigned char)(people[i].number & 0xFF);
        rec[1] = (unsigned char)(people[i].number >> 8);
        strcpy((char *)rec + 2, people[i].name);
        isam_access(&f, rec, sizeof rec, 0, ISAM_INSERT);
        if (!isam_ok()) return fail("insert");
    }
    return isam_close(&f) == ISAM_OKAY ? 0 : fail("close");
}

/* Reads every record in key `key`'s order and compares the names with `expected`. */
static int read_in_order(IsamFile *f, int16_t key, const char *const expected[]) {
    unsigned char rec[RECLEN];
    int n = 0;
    isam_access(f, rec, sizeof rec, key, ISAM_FIRST);
    for (; isam_ok(); n++) {
        printf("key %d: %d %s\n", key, rec[0] | rec[1] << 8, (const char *)rec + 2);
        if (n >= 3 || strcmp((const char *)rec + 2, expected[n]) != 0) {
            fprintf(stderr, "consumer: key %d, record %d out of order\n", key, n);
            return 1;
        }
        isam_access(f, rec, sizeof rec, key, ISAM_NEXT);
    }
    if (isam_status != ISAM_END_OF_FILE) return fail("read");
    if (n != 3) {
        fprintf(stderr, "consumer: key %d gave %d records, not 3\n", key, n);
        return 1;
    }
    return 0;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: consumer BASE VERSION\n");
        return 64;
    }
    if (strcmp(isam_version(), argv[2]) != 0) {
        fprintf(stderr, "consumer: library version %s, expected %s\n", isam_version(), argv[2]);
        return 1;
    }
    if (write_people(argv[1]) != 0) return 1;
    IsamFile f = {0};
    isam_open(&f, argv[1]);
    if (!isam_ok()) return fail("reopen");
    int bad = isam_record_count(&f) != 3 || read_in_order(&f, 0, by_number) ||
              read_in_order(&f, 1, by_name);
    return isam_close(&f) != ISAM_OKAY || bad;
}
