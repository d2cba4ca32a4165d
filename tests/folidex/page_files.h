// SPDX-License-Identifier: MIT
// Page files for the tests: written byte by byte, or through the record file library.
// Both land in KOMDAT/ocspages.dat and KOMDAT/ocspages.idx in the current folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "folidex/page_file.h"

namespace folidex_test {

using Bytes = std::vector<uint8_t>;

using folidex::kAccessKey;
using folidex::kPageDataFile;
using folidex::kPageIndexFile;
using folidex::kPageKey;

// The record image of a page with `content` bytes of text behind its fields.
Bytes page_bytes(const folidex::PageRecord &p, size_t content = 0);

// A page file assembled by hand: header, frames and the index entries of every key in
// the order of `records`, exactly as given.
struct HandFile {
    std::string magic = "isam";
    uint16_t reclen = 0, maxrec = 50, dirty = 0;
    std::vector<IsamKeyDef> keys{kPageKey, kAccessKey};
    std::vector<Bytes> records{};
};

void write_hand_file(const HandFile &file);

// Creates the page file through the library with `nkeys` of the page file's two keys
// and inserts the records in the given order.
void write_library_file(const std::vector<Bytes> &records, uint16_t nkeys = 2,
                        uint16_t maxrec = 50);

}  // namespace folidex_test
