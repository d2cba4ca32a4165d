// SPDX-License-Identifier: MIT
// The kernel's page file "KOMDAT\ocspages": its name, its definition and the layout of
// its records. The kernel creates and fills it; Folidex lists it; the sample generator,
// the fuzz seeds, the benchmarks and the tests make files of the same shape from here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "isam/isam.h"

namespace folidex {

// The DOS name, relative to the current folder, and the folder it lies in.
inline constexpr const char *kPageFileName = "KOMDAT\\ocspages";
// The reason given when the page file cannot be opened because the kernel is writing it.
inline constexpr const char *kInUseReason = "file is in use by another program";
inline constexpr const char *kPageFolder = "KOMDAT";
// The data and index file on the host as this system creates them; a copy from a DOS
// disk may spell them in other letter case (the library finds it all the same).
inline constexpr const char *kPageDataFile = "KOMDAT/ocspages.dat";
inline constexpr const char *kPageIndexFile = "KOMDAT/ocspages.idx";

// Every page record starts with these little-endian fields; the page content follows.
struct PageRecord {
    uint8_t hostid;       // host identifier
    int32_t page;         // page number
    uint8_t frame;        // frame of the page, a character
    uint32_t lastaccess;  // seconds since 1970-01-01 00:00:00 UTC
    int16_t pagever;      // page version
    int16_t inclver;      // include version

    bool operator==(const PageRecord &) const = default;
};

// Where each field starts in a record, and the bytes they take together.
inline constexpr std::size_t kHostidAt = 0, kPageAt = 1, kFrameAt = 5, kLastaccessAt = 6,
                             kPageverAt = 10, kInclverAt = 12, kPageFieldBytes = 14;
// No page record is longer; Folidex reads each record into a buffer of this size.
inline constexpr std::size_t kPageBufferSize = 5049;

// Key 0 orders by page key (hostid, page, frame: the compare type's exact layout), key 1
// by last access.
inline constexpr int16_t kPageKeyNumber = 0, kAccessKeyNumber = 1;
inline constexpr IsamKeyDef kPageKey{0, ISAM_KEY_PAGE, kHostidAt, kFrameAt + 1 - kHostidAt};
inline constexpr IsamKeyDef kAccessKey{0, ISAM_KEY_UNSIGNED, kLastaccessAt, 4};
// The most records a page file can be made for: key 0's entry array (the key and a 4-byte
// record offset each) must fit in one block of 65535 bytes.
inline constexpr uint16_t kMostPages = 0xFFFF / (kPageKey.klen + ISAM_ENTRY_OFFSET_SIZE);

// The page file's definition: records of any length, `nkeys` of the two keys above.
IsamDef page_file_def(uint16_t maxrec, uint16_t nkeys = 2);

// Writes the page key's kPageKey.klen bytes to `out`.
void encode_page_key(uint8_t hostid, int32_t page, uint8_t frame, uint8_t *out);
// Writes the record's kPageFieldBytes field bytes to `out`.
void encode_page_record(const PageRecord &r, uint8_t *out);
// Decodes the first kPageFieldBytes bytes of a record image.
PageRecord decode_page_record(const uint8_t *bytes);

}  // namespace folidex
