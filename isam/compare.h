// SPDX-License-Identifier: MIT
// The six key compare routines, one per compare type of isam.h (ISAM_KEY_SIGNED to
// ISAM_KEY_PAGE). Each returns a negative number when key a sorts before key b, 0 when
// they are equal and a positive number when a sorts after b.
#pragma once

#include <cstdint>

#include "isam/isam.h"

namespace isam {

using Compare = int16_t (*)(const uint8_t *a, const uint8_t *b, uint16_t klen);
extern const Compare compare_table[ISAM_KEY_PAGE + 1];

// The compare routine of the key (its type must be sound: see header_rules).
inline Compare compare_of(const IsamKey &k) {
    return compare_table[k.ktype];
}
// Compares the key fields of two record images under key `key`.
int16_t key_compare(const IsamFile *f, const uint8_t *a, const uint8_t *b, int key);

}  // namespace isam
