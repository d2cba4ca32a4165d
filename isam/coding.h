// SPDX-License-Identifier: MIT
// Little-endian encoding of the integers stored in record files.
#pragma once

#include <cstdint>

namespace isam {

// Shifts, not a memory copy, fix the byte order whatever the host's, and dst needs no alignment:
// 0x1234 is stored as 34 12.
inline void encode_fixed16(uint8_t *dst, uint16_t value) {
    dst[0] = static_cast<uint8_t>(value);
    dst[1] = static_cast<uint8_t>(value >> 8);
}

inline void encode_fixed32(uint8_t *dst, uint32_t value) {
    dst[0] = static_cast<uint8_t>(value);
    dst[1] = static_cast<uint8_t>(value >> 8);
    dst[2] = static_cast<uint8_t>(value >> 16);
    dst[3] = static_cast<uint8_t>(value >> 24);
}

inline uint16_t decode_fixed16(const uint8_t *src) {
    return static_cast<uint16_t>(src[0] | (src[1] << 8));
}

inline uint32_t decode_fixed32(const uint8_t *src) {
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by
    // 24 would reach the sign bit.
    return static_cast<uint32_t>(src[0]) | (static_cast<uint32_t>(src[1]) << 8) |
           (static_cast<uint32_t>(src[2]) << 16) | (static_cast<uint32_t>(src[3]) << 24);
}

}  // namespace isam
