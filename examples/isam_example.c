/* SPDX-License-Identifier: MIT */
/*
 * A short tour of the record file library: creates a record file of customers with two
 * keys, inserts a few records and lists them in the order of each key.
 *
 * Usage: isam_example [BASE]   (default base name "customers", in the current folder)
 */
#include <stdio.h>
#include <string.h>

#include "isam/isam.h"

typedef struct Customer {
    char number[6]; /* key 0: account number, bytes */
    char name[24];  /* key 1: name, text without regard to case */
    char city[16];
} Customer;

static const char *const kCustomers[][3] = {
    {"40213", "Hansen, Ingrid", "Kiel"},     {"10977", "Albers, Karl", "Bremen"},
    {"73540", "Zimmermann, Otto", "Lubeck"}, {"25861", "meyer, Anke", "Husum"},
    {"58102", "Berg, Thomas", "Flensburg"},
};

static int fail(const char *what) {
    fprintf(stderr, "isam_example: %s: %s\n", what, isam_message(isam_status));
    return 1;
}

static void list(IsamFile *f, int16_t key, const char *title) {
    Customer c;
    printf("\n%s\n", title);
    isam_access(f, &c, sizeof c, key, ISAM_FIRST);
    while (isam_ok()) {
        printf("  %.5s  %-24.24s %s\n", c.number, c.name, c.city);
        isam_access(f, &c, sizeof c, key, ISAM_NEXT);
    }
}

int main(int argc, char **argv) {
    IsamDef def;
    IsamFile f;
    size_t i;
    memset(&def, 0, sizeof def);
    memset(&f, 0, sizeof f);
    def.name = argc > 1 ? argv[1] : "customers";
    def.reclen = sizeof(Customer);
    def.maxrec = 100;
    def.nkeys = 2;
    def.keys[0].ktype = ISAM_KEY_BYTES;
    def.keys[0].koffset = 0;
    def.keys[0].klen = 5;
    def.keys[1].ktype = ISAM_KEY_NOCASE;
    def.keys[1].koffset = 6;
    def.keys[1].klen = 24;

    isam_create(&def);
    if (!isam_ok()) return fail("create");
    isam_open(&f, def.name);
    if (!isam_ok()) return fail("open");
    for (i = 0; i < sizeof kCustomers / sizeof kCustomers[0]; ++i) {
        Customer c;
        memset(&c, 0, sizeof c);
        memcpy(c.number, kCustomers[i][0], 5);
        strncpy(c.name, kCustomers[i][1], sizeof c.name - 1);
        strncpy(c.city, kCustomers[i][2], sizeof c.city - 1);
        isam_access(&f, &c, sizeof c, 0, ISAM_INSERT);
        if (!isam_ok()) {
            fail("insert"); /* reports isam_status before the close sets it anew */
            isam_close(&f); /* saves the records inserted so far; the file is clean again */
            return 1;
        }
    }
    printf("%u records of at most %u in %s.dat\n", isam_record_count(&f), isam_record_max(&f),
           def.name);
    list(&f, 0, "By account number:");
    list(&f, 1, "By name:");
    return isam_close(&f) == ISAM_OKAY ? 0 : fail("close");
}
