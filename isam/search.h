// SPDX-License-Identifier: MIT
// One key's entry array: binary search, and keeping it sorted.
#pragma once

#include <cstdint>

#include "isam/coding.h"
#include "isam/compare.h"
#include "isam/header.h"
#include "isam/isam.h"

namespace isam {

inline uint32_t entry_offset(const uint8_t *offset_bytes) {
    return decode_fixed32(offset_bytes);
}
inline const uint8_t *entry(const IsamKey &k, uint16_t i) {
    return k.index + i * entry_size(k);
}
// The frame offset that entry i of the key names.
inline uint32_t entry_record(const IsamKey &k, uint16_t i) {
    return entry_offset(entry(k, i) + k.klen);
}

// Finds the first entry equal to `key` (with `record` non-zero: the one among them that
// names it) and puts its slot in *pos; on a miss *pos is where the search stopped.
bool search(const uint8_t *index, const uint8_t *key, uint16_t klen, uint16_t n, Compare compare,
            uint32_t record, uint16_t *pos);
// Inserts one entry behind every entry equal to it; returns the slot it took.
uint16_t index_insert(uint8_t *index, const uint8_t *key, uint16_t klen, uint16_t n,
                      Compare compare, uint32_t record);
void index_remove(uint8_t *index, uint16_t pos, uint16_t n, uint16_t klen);
// Appends record R's entries behind every key's nrec entries, unsorted: for building the
// arrays of many records at once, which sort_entries then puts in order.
void append_entries(IsamFile *f, const uint8_t *record_image, uint32_t record);
// Sorts every key's nrec entries into key order, equal keys in the order they were
// appended: what index_insert of each record in that order makes, in n log n. False when no
// memory; the arrays are then unchanged.
bool sort_entries(IsamFile *f);

}  // namespace isam
