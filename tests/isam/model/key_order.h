// SPDX-License-Identifier: MIT
// The six key orders of a record file, written afresh for the model: each returns the sign
// of comparing key a with key b, both klen bytes long.
#pragma once

#include <cstdint>

namespace recmodel {

enum KeyType : uint16_t {
    kSigned = 0,    // little-endian two's-complement number
    kUnsigned = 1,  // little-endian unsigned number
    kNone = 2,      // every key equal
    kNoCase = 3,    // text ending at a zero byte, A to Z folded to a to z
    kBytes = 4,     // bytes, first byte first
    kPage = 5,      // byte 0, then bytes 1 to 4 as a number, then byte 5
};

// -1, 0 or +1.
int order_keys(uint16_t ktype, const uint8_t *a, const uint8_t *b, uint16_t klen);

}  // namespace recmodel
