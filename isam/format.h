// The fixed facts of the record file format, shared by the library and its checker.
//
// A frame is a link word (ISAM_LIVE, or the next free frame), a datalen word, then the
// record's data. An index entry is a key's bytes, then the record's frame offset.
#pragma once

#include <cstdint>

#include "isam/isam.h"

// The first four bytes of a data file.
constexpr char kIsamMagic[4] = {'i', 's', 'a', 'm'};
// The header's dirty word while the index file lags behind the data file.
constexpr uint16_t kIsamDirtyMark = 0xFFFF;
// Size of a name buffer and of the header's name field: ISAM_NAME_MAX characters, ".dat"
// and the terminating NUL.
constexpr int kIsamNameSize = ISAM_NAME_MAX + 5;
static_assert(sizeof(IsamFile::name) == kIsamNameSize, "the name field holds a data file name");
// Record data stays below this length, so that a frame stays below 32768 bytes.
constexpr uint32_t kIsamRecordLimit = ISAM_RECORD_LIMIT;
// Length of a frame's head, its link and datalen words; the datalen word comes second.
constexpr uint32_t kIsamFrameHead = 8;
constexpr uint32_t kIsamDatalenAt = 4;
// Bytes of an index entry behind the key's bytes: the record's frame offset.
constexpr uint32_t kIsamEntryOffsetSize = 4;

namespace isam {
// Bytes of one index entry of a key `klen` bytes long.
constexpr uint32_t entry_size(uint16_t klen) {
    return klen + kIsamEntryOffsetSize;
}
}  // namespace isam
