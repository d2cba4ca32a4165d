/*
 * Turns the leading 14 bytes of a page record into a PageRecord, byte by byte, so that host byte
 * order and alignment don't matter.
 */
#include "folidex/page_record.h"

namespace folidex {
namespace {

uint16_t le16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t *p) {
    // Widening before the shift keeps a top byte of 0x80 or more out of int's sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

PageRecord decode_page_record(const uint8_t *bytes) {
    PageRecord r;
    r.hostid = bytes[0];
    r.page = static_cast<int32_t>(le32(bytes + 1));
    r.frame = bytes[5];
    r.lastaccess = le32(bytes + 6);
    r.pagever = static_cast<int16_t>(le16(bytes + 10));
    r.inclver = static_cast<int16_t>(le16(bytes + 12));
    return r;
}

}  // namespace folidex
