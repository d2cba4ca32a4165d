// SPDX-License-Identifier: MIT
// The words of the test programs' self-checking records: little-endian fields, a bit mixer
// for their filler bytes, and a checksum over a record without its own checksum field.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quelma_test {

inline uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    return x ^ (x >> 16);
}

inline void put16(uint8_t *at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t *at, uint32_t v) {
    put16(at, static_cast<uint16_t>(v));
    put16(at + 2, static_cast<uint16_t>(v >> 16));
}
inline uint16_t get16(const uint8_t *at) {
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}
inline uint32_t get32(const uint8_t *at) {
    return get16(at) | static_cast<uint32_t>(get16(at + 2)) << 16;
}

// FNV-1a over the `length` bytes of `record` but the 4 at `checksum_at`.
inline uint32_t checksum_without(const uint8_t *record, size_t length, size_t checksum_at) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < length; ++i) {
        if (i >= checksum_at && i < checksum_at + 4) continue;
        h = (h ^ record[i]) * 16777619u;
    }
    return h;
}

}  // namespace quelma_test
