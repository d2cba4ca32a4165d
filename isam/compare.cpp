// SPDX-License-Identifier: MIT
// The six key compare routines. Each returns a negative number when key a sorts before
// key b, 0 when they are equal and a positive number when a sorts after b.
#include "isam/compare.h"

#include "isam/format.h"

namespace isam {

namespace {

// Little-endian integer, two's complement: the top byte decides by sign.
int16_t compare_signed(const uint8_t *a, const uint8_t *b, uint16_t klen) {
    if (klen == 0) return 0;
    int top = klen - 1;
    if (a[top] != b[top]) {
        return static_cast<int16_t>(static_cast<int8_t>(a[top]) - static_cast<int8_t>(b[top]));
    }
    for (int i = top - 1; i >= 0; --i) {
        if (a[i] != b[i]) return static_cast<int16_t>(a[i] - b[i]);
    }
    return 0;
}

int16_t compare_unsigned(const uint8_t *a, const uint8_t *b, uint16_t klen) {
    for (int i = klen - 1; i >= 0; --i) {
        if (a[i] != b[i]) return static_cast<int16_t>(a[i] - b[i]);
    }
    return 0;
}

int16_t compare_none(const uint8_t *, const uint8_t *, uint16_t) {
    return 0;
}

uint8_t lower_ascii(uint8_t c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 0x20) : c;
}

// Zero-terminated text of at most klen bytes; only A to Z are folded.
int16_t compare_nocase(const uint8_t *a, const uint8_t *b, uint16_t klen) {
    for (uint16_t i = 0; i < klen; ++i) {
        if (a[i] == 0 || b[i] == 0) {
            if (a[i] == b[i]) return 0;
            return a[i] == 0 ? -1 : 1;
        }
        uint8_t x = lower_ascii(a[i]);
        uint8_t y = lower_ascii(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

int16_t compare_bytes(const uint8_t *a, const uint8_t *b, uint16_t klen) {
    for (uint16_t i = 0; i < klen; ++i) {
        if (a[i] != b[i]) return static_cast<int16_t>(a[i] - b[i]);
    }
    return 0;
}

// Page key: host byte, then the page number (little-endian, compared unsigned), then the
// frame byte. Exactly kPageKeyBytes bytes, whatever the key's length.
int16_t compare_page(const uint8_t *a, const uint8_t *b, uint16_t) {
    if (a[0] != b[0]) return static_cast<int16_t>(a[0] - b[0]);
    int16_t page = compare_unsigned(a + kPageNumberAt, b + kPageNumberAt, kPageNumberSize);
    if (page != 0) return page;
    return static_cast<int16_t>(a[kPageFrameAt] - b[kPageFrameAt]);
}

}  // namespace

const Compare compare_table[ISAM_KEY_PAGE + 1] = {
    compare_signed, compare_unsigned, compare_none, compare_nocase, compare_bytes, compare_page,
};

int16_t key_compare(const IsamFile *f, const uint8_t *a, const uint8_t *b, int key) {
    const IsamKey &k = f->keys[key];
    return compare_table[k.ktype](a + k.koffset, b + k.koffset, k.klen);
}

}  // namespace isam
