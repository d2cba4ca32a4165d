// Reorganization: the live frames of a data file are copied, in file order and without
// the free frames between them, into "isam.tmp" in the current directory; every key's
// entry array is rebuilt from the copied records alone, so a dirty file is accepted.
//
// An update journal left beside the data file is replayed into it first.
//
// Replacement order, so that no failure or crash at any moment loses a record: the
// compacted copy is written with the dirty mark and forced to disk; it then replaces the
// data file in one rename (no delete first); only then is the new index file written and
// the mark cleared. Until the rename the old pair is untouched; after it, the data file
// is the compacted one and, until the index is saved, opens with "file is dirty" and can
// be reorganized again.
#include <cerrno>
#include <cstring>
#include <string>

#include "isam/coding.h"
#include "isam/internal.h"

namespace {

const char *const kTempName = "isam.tmp";

struct Reorganization {
    IsamFile header{};  // the old header, turned into the new one
    IsamStream *old_data = nullptr;
    IsamStream *temp = nullptr;  // "isam.tmp"
    uint8_t *buffer = nullptr;
    uint16_t buffer_size = 0;
    uint32_t write_offset = ISAM_HEADER_SIZE;

    ~Reorganization() {
        isam_free(buffer);
        for (IsamKey &k : header.keys)
            isam_free(k.index);
        isam::io::close(old_data);
        isam::io::close(temp);
    }
};

bool read_old_header(Reorganization &r, const char *data_name) {
    uint8_t image[ISAM_HEADER_SIZE];
    if (!isam::io::read_exact(r.old_data, 0, image, sizeof image)) return false;
    isam::decode_header(image, &r.header);
    if (!isam::has_magic(&r.header)) return false;
    std::strcpy(r.header.name, data_name);
    r.header.nrec = 0;
    r.header.freehead = 0;
    r.header.dirty = 1;
    return isam::header_is_sound(&r.header);
}

bool write_header(Reorganization &r) {
    uint8_t image[ISAM_HEADER_SIZE];
    isam::encode_header(&r.header, image);
    isam::io::Piece piece{image, sizeof image};
    return isam::io::write_at(r.temp, 0, &piece, 1);
}

bool allocate(Reorganization &r) {
    for (int k = 0; k < r.header.nkeys; ++k) {
        r.header.keys[k].index =
            static_cast<uint8_t *>(isam_alloc(isam::index_block_size(&r.header, k)));
        if (!r.header.keys[k].index) return false;
    }
    r.buffer_size = r.header.reclen ? r.header.reclen : 1024;
    r.buffer = static_cast<uint8_t *>(isam_alloc(r.buffer_size));
    return r.buffer != nullptr;
}

// Copies one live frame of `length` data bytes at `offset` into the temporary file and
// adds its entries. Refuses records that the keys or the arrays cannot take.
bool copy_live_frame(Reorganization &r, uint32_t offset, uint32_t length) {
    IsamFile &h = r.header;
    if (h.nrec >= h.maxrec || length > UINT16_MAX || !isam::keys_fit(&h, length)) return false;
    if (h.reclen != 0 && length != h.reclen) return false;
    if (length > r.buffer_size) {
        isam_free(r.buffer);
        r.buffer_size = static_cast<uint16_t>(length);
        r.buffer = static_cast<uint8_t *>(isam_alloc(r.buffer_size));
        if (!r.buffer) return false;
    }
    if (!isam::io::read_exact(r.old_data, uint64_t{offset} + kIsamFrameHead, r.buffer, length)) {
        return false;
    }
    uint8_t head[kIsamFrameHead];
    isam::encode_fixed32(head, ISAM_LIVE);
    isam::encode_fixed32(head + 4, length);
    isam::io::Piece pieces[2] = {{head, sizeof head}, {r.buffer, length}};
    if (!isam::io::write_at(r.temp, r.write_offset, pieces, 2)) return false;
    isam_index_add(&h, r.buffer, r.write_offset);
    ++h.nrec;
    r.write_offset += kIsamFrameHead + length;
    return true;
}

// Walks the frames from 208 to the old eod; they must tile that range exactly.
bool copy_frames(Reorganization &r, uint32_t old_eod) {
    uint32_t offset = ISAM_HEADER_SIZE;
    while (offset < old_eod) {
        uint8_t head[kIsamFrameHead];
        if (!isam::io::read_exact(r.old_data, offset, head, sizeof head)) return false;
        uint32_t link = isam::decode_fixed32(head);
        uint32_t length = isam::decode_fixed32(head + 4);
        uint64_t next = uint64_t{offset} + kIsamFrameHead + length;
        if (next > old_eod) return false;
        if (link == ISAM_LIVE && !copy_live_frame(r, offset, length)) return false;
        offset = static_cast<uint32_t>(next);
    }
    return true;
}

// Puts the finished copy in the data file's place in one step. Where the rename cannot
// cross file systems, the bytes go to a file beside the data file first, which is then
// renamed over it, so the data file is never missing or partial.
bool replace_data_file(const char *data_name) {
    if (isam::io::rename(kTempName, data_name)) return true;
    if (errno != EXDEV) return false;
    std::string beside = std::string(data_name) + "~";
    IsamStream *from = isam::io::open(kTempName, isam::io::Mode::read);
    IsamStream *to = isam::io::open(beside.c_str(), isam::io::Mode::write);
    bool copied = from && to;
    uint8_t chunk[16384];
    for (uint64_t offset = 0; copied;) {
        size_t got = isam::io::read_at(from, offset, chunk, sizeof chunk);
        if (got == 0) break;
        isam::io::Piece piece{chunk, got};
        copied = isam::io::write_at(to, offset, &piece, 1);
        offset += got;
    }
    copied = copied && !isam::io::error(from) && isam::io::sync(to);
    isam::io::close(from);
    copied = isam::io::close(to) && copied;
    if (!copied || !isam::io::rename(beside.c_str(), data_name)) {
        isam::io::remove(beside.c_str());
        return false;
    }
    isam::io::remove(kTempName);
    return true;
}

uint16_t reorganize(const char *name) {
    if (std::strlen(name) > ISAM_NAME_MAX) return ISAM_UNSPECIFIED;
    char data_name[kIsamNameSize];
    isam_data_name(data_name, name);
    Reorganization r;
    r.old_data = isam::io::open(data_name, isam::io::Mode::read);
    if (!r.old_data) return ISAM_FILE_NOT_FOUND;
    isam::io::map(r.old_data);
    r.temp = isam::io::open(kTempName, isam::io::Mode::write_read);
    if (!r.temp || !read_old_header(r, data_name)) return ISAM_UNSPECIFIED;
    uint32_t old_eod = r.header.eod;
    // An update that a journal records is completed in the old file first, and the journal
    // removed, so that no journal outlives the file whose offsets it names.
    if (!isam::journal_replay(data_name, r.header)) return ISAM_UNSPECIFIED;
    if (!write_header(r) || !allocate(r) || !copy_frames(r, old_eod)) return ISAM_UNSPECIFIED;
    // The copy is complete: its header, still marked dirty, goes to disk with it.
    r.header.eod = r.write_offset;
    if (!write_header(r) || !isam::io::sync(r.temp)) return ISAM_UNSPECIFIED;
    isam::io::close(r.old_data);
    r.old_data = nullptr;
    bool closed = isam::io::close(r.temp);
    r.temp = nullptr;
    if (!closed || !replace_data_file(data_name)) return ISAM_UNSPECIFIED;
    // Now the index file, through the data file in its new place; the close saves it,
    // clears the mark and releases the arrays.
    r.header.stream = isam::io::open(data_name, isam::io::Mode::read_write);
    if (!r.header.stream) return ISAM_UNSPECIFIED;
    return isam_close(&r.header) == ISAM_OKAY ? ISAM_OKAY : ISAM_UNSPECIFIED;
}

}  // namespace

ISAM_EXPORT void isam_reorganize(const char *name) {
    isam_status = reorganize(name);
}
