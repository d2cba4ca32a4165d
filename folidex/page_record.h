// The record of the kernel's page file, decoded from its little-endian bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace folidex {

// Size of the buffer that each page record is read into; no page record is longer.
inline constexpr std::size_t kPageBufferSize = 5049;
// Bytes of a record that the listing looks at; the page content follows them.
inline constexpr std::size_t kPageFieldBytes = 14;

struct PageRecord {
    uint8_t hostid;       // host identifier
    int32_t page;         // page number
    uint8_t frame;        // frame of the page, a character
    uint32_t lastaccess;  // seconds since 1970-01-01 00:00:00 UTC
    int16_t pagever;      // page version
    int16_t inclver;      // include version
};

// Decodes the first kPageFieldBytes bytes of a record image.
PageRecord decode_page_record(const uint8_t *bytes);

}  // namespace folidex
