// SPDX-License-Identifier: MIT
#include "key_order.h"

namespace recmodel {
namespace {

// Compares two key fields and returns -1, 0 or 1 in the order that ktype selects. order_keys picks
// the comparison, and the page order reuses the unsigned number order for its middle four bytes.
// No state is kept between calls.
int sign_of(int v) {
    return (v > 0) - (v < 0);
}

// A number stored lowest byte first: the highest byte decides first. With `signed_top` the
// highest byte is read as two's complement.
int order_number(const uint8_t *a, const uint8_t *b, uint16_t klen, bool signed_top) {
    for (int i = klen - 1; i >= 0; --i) {
        int x = a[i], y = b[i];
        // Lower bytes stay unsigned: FE FF (-2) ties with FF FF (-1) on top, then FE < FF gives
        // -1.
        if (signed_top && i == klen - 1) {
            x = static_cast<int8_t>(a[i]);
            y = static_cast<int8_t>(b[i]);
        }
        if (x != y) return sign_of(x - y);
    }
    return 0;
}

int order_text(const uint8_t *a, const uint8_t *b, uint16_t klen) {
    auto fold = [](uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; };
    for (int i = 0; i < klen; ++i) {
        // A zero byte ends the text: the shorter one sorts first, and bytes after a shared end are
        // ignored.
        if (a[i] == 0 || b[i] == 0) return sign_of(int{b[i] == 0} - int{a[i] == 0});
        uint8_t x = fold(a[i]), y = fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

int order_bytes(const uint8_t *a, const uint8_t *b, uint16_t klen) {
    for (int i = 0; i < klen; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

// Reads six bytes whatever klen is, so keys differing only in a seventh byte are equal.
int order_page(const uint8_t *a, const uint8_t *b) {
    if (a[0] != b[0]) return a[0] < b[0] ? -1 : 1;
    int number = order_number(a + 1, b + 1, 4, false);
    if (number != 0) return number;
    return a[5] == b[5] ? 0 : (a[5] < b[5] ? -1 : 1);
}

}  // namespace

int order_keys(uint16_t ktype, const uint8_t *a, const uint8_t *b, uint16_t klen) {
    switch (ktype) {
        case kSigned:
            return order_number(a, b, klen, true);
        case kUnsigned:
            return order_number(a, b, klen, false);
        case kNoCase:
            return order_text(a, b, klen);
        case kBytes:
            return order_bytes(a, b, klen);
        case kPage:
            return order_page(a, b);
        default:
            // Unknown types land here too: all their keys tie.
            return 0;  // kNone
    }
}

}  // namespace recmodel
