// SPDX-License-Identifier: MIT
#include "folidex/page_file.h"

#include "isam/coding.h"

namespace folidex {

// Both key slots are filled whatever nkeys is; only def.nkeys carries how many of them count.
IsamDef page_file_def(uint16_t maxrec, uint16_t nkeys) {
    IsamDef def{};
    def.name = kPageFileName;
    def.reclen = 0;  // records of any length
    def.maxrec = maxrec;
    def.nkeys = nkeys;
    def.keys[0] = kPageKey;
    def.keys[1] = kAccessKey;
    return def;
}

// The page number starts at odd offset 1, so fields are written one by one instead of copied from
// a struct: host 1, page 1000, frame 'a' become 01 E8 03 00 00 61.
void encode_page_key(uint8_t hostid, int32_t page, uint8_t frame, uint8_t *out) {
    out[kHostidAt] = hostid;
    isam::encode_fixed32(out + kPageAt, static_cast<uint32_t>(page));
    out[kFrameAt] = frame;
}

void encode_page_record(const PageRecord &r, uint8_t *out) {
    encode_page_key(r.hostid, r.page, r.frame, out);
    isam::encode_fixed32(out + kLastaccessAt, r.lastaccess);
    // The cast keeps the bit pattern: version -1 is stored as FF FF, and decode_page_record turns
    // it back into -1.
    isam::encode_fixed16(out + kPageverAt, static_cast<uint16_t>(r.pagever));
    isam::encode_fixed16(out + kInclverAt, static_cast<uint16_t>(r.inclver));
}

PageRecord decode_page_record(const uint8_t *bytes) {
    PageRecord r;
    r.hostid = bytes[kHostidAt];
    r.page = static_cast<int32_t>(isam::decode_fixed32(bytes + kPageAt));
    r.frame = bytes[kFrameAt];
    r.lastaccess = isam::decode_fixed32(bytes + kLastaccessAt);
    r.pagever = static_cast<int16_t>(isam::decode_fixed16(bytes + kPageverAt));
    r.inclver = static_cast<int16_t>(isam::decode_fixed16(bytes + kInclverAt));
    return r;
}

}  // namespace folidex
