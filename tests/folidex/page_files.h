// Page files for the tests: written byte by byte, or through the record file library.
// Both land in KOMDAT/ocspages.dat and KOMDAT/ocspages.idx in the current folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace folidex_test {

using Bytes = std::vector<uint8_t>;

struct Page {
    uint8_t hostid;
    int32_t page;
    char frame;
    uint32_t lastaccess;
    int16_t pagever;
    int16_t inclver;
};

// The record image of a page, little-endian, with `content` bytes of text behind it.
Bytes page_bytes(const Page &p, size_t content = 0);

struct KeySlot {
    uint16_t ktype, koffset, klen;
};
inline constexpr KeySlot kPageKey{5, 0, 6};    // hostid, page, frame
inline constexpr KeySlot kAccessKey{1, 6, 4};  // lastaccess, unsigned

// A page file assembled by hand: header, frames and the index entries of every key in
// the order of `records`, exactly as given.
struct HandFile {
    std::string magic = "isam";
    uint16_t reclen = 0, maxrec = 50, dirty = 0;
    std::vector<KeySlot> keys{kPageKey, kAccessKey};
    std::vector<Bytes> records{};
};

void write_hand_file(const HandFile &file);

// Creates the page file through the library with `nkeys` of the page file's two keys
// and inserts the records in the given order.
void write_library_file(const std::vector<Bytes> &records, uint16_t nkeys = 2,
                        uint16_t maxrec = 50);

inline const char *kDataFile = "KOMDAT/ocspages.dat";
inline const char *kIndexFile = "KOMDAT/ocspages.idx";

}  // namespace folidex_test
