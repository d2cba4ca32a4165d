// SPDX-License-Identifier: MIT
// Binary search over one key's sorted entry array, and keeping the arrays sorted.
#include "isam/search.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "isam/coding.h"
#include "isam/compare.h"
#include "isam/header.h"

namespace isam {

namespace {

const uint8_t *entry_at(const uint8_t *index, uint16_t klen, int i) {
    return index + static_cast<size_t>(i) * entry_size(klen);
}

struct Probe {
    int lo;
    int mid;
    bool hit;
};

// Plain binary search: on a hit `mid` is some entry equal to the key, on a miss `lo` is
// the slot where the key would be inserted.
Probe bisect(const uint8_t *index, const uint8_t *key, uint16_t klen, uint16_t n, Compare compare) {
    int lo = 0;
    int hi = n - 1;
    while (hi >= lo) {
        int mid = (lo + hi) / 2;
        int16_t v = compare(key, entry_at(index, klen, mid), klen);
        if (v < 0) {
            hi = mid - 1;
        } else if (v > 0) {
            lo = mid + 1;
        } else {
            return {lo, mid, true};
        }
    }
    return {lo, 0, false};
}

}  // namespace

bool search(const uint8_t *index, const uint8_t *key, uint16_t klen, uint16_t n, Compare compare,
            uint32_t record, uint16_t *pos) {
    Probe probe = bisect(index, key, klen, n, compare);
    if (!probe.hit) {
        *pos = static_cast<uint16_t>(probe.lo < n ? probe.lo : n - 1);
        return false;
    }
    int mid = probe.mid;
    while (mid > 0 && compare(key, entry_at(index, klen, mid - 1), klen) == 0)
        --mid;
    if (record == 0) {
        *pos = static_cast<uint16_t>(mid);
        return true;
    }
    // Among the equal entries, the one that names the given record.
    for (;;) {
        if (entry_offset(entry_at(index, klen, mid) + klen) == record) {
            *pos = static_cast<uint16_t>(mid);
            return true;
        }
        if (mid >= n - 1 || compare(key, entry_at(index, klen, mid + 1), klen) != 0) return false;
        ++mid;
    }
}

uint16_t index_insert(uint8_t *index, const uint8_t *key, uint16_t klen, uint16_t n,
                      Compare compare, uint32_t record) {
    int p = 0;
    if (n > 0) {
        Probe probe = bisect(index, key, klen, n, compare);
        p = probe.lo;
        if (probe.hit) {
            // Behind every entry equal to the new one: equal keys keep insertion order.
            p = probe.mid;
            while (p < n && compare(key, entry_at(index, klen, p), klen) == 0)
                ++p;
        }
    }
    size_t size = entry_size(klen);
    uint8_t *slot = index + static_cast<size_t>(p) * size;
    std::memmove(slot + size, slot, static_cast<size_t>(n - p) * size);
    std::memcpy(slot, key, klen);
    encode_fixed32(slot + klen, record);
    return static_cast<uint16_t>(p);
}

void index_remove(uint8_t *index, uint16_t pos, uint16_t n, uint16_t klen) {
    size_t size = entry_size(klen);
    uint8_t *slot = index + static_cast<size_t>(pos) * size;
    std::memmove(slot, slot + size, static_cast<size_t>(n - pos - 1) * size);
}

void append_entries(IsamFile *f, const uint8_t *record_image, uint32_t record) {
    for (int k = 0; k < f->nkeys; ++k) {
        IsamKey &key = f->keys[k];
        uint8_t *slot = key.index + static_cast<size_t>(f->nrec) * entry_size(key);
        std::memcpy(slot, record_image + key.koffset, key.klen);
        encode_fixed32(slot + key.klen, record);
    }
}

namespace {

// Sorts the key's first n entries; false when no memory. A stable sort keeps equal keys in
// the order they were appended, which is where inserting them one by one puts them.
bool sort_key(IsamKey &key, uint16_t n) {
    size_t size = entry_size(key);
    auto *order = static_cast<uint16_t *>(std::malloc(n * sizeof(uint16_t)));
    auto *sorted = static_cast<uint8_t *>(std::malloc(n * size));
    bool ok = order && sorted;
    if (ok) {
        for (uint16_t i = 0; i < n; ++i)
            order[i] = i;
        Compare compare = compare_of(key);
        std::stable_sort(order, order + n, [&](uint16_t a, uint16_t b) {
            return compare(entry(key, a), entry(key, b), key.klen) < 0;
        });
        for (uint16_t i = 0; i < n; ++i)
            std::memcpy(sorted + i * size, entry(key, order[i]), size);
        std::memcpy(key.index, sorted, n * size);
    }
    std::free(order);
    std::free(sorted);
    return ok;
}

}  // namespace

bool sort_entries(IsamFile *f) {
    for (int k = 0; k < f->nkeys; ++k) {
        if (f->nrec > 1 && !sort_key(f->keys[k], f->nrec)) return false;
    }
    return true;
}

}  // namespace isam
