// Creating a new, empty record file pair.
#include <cstring>

#include "isam/internal.h"

namespace {

void set_status(uint16_t status) {
    isam_status = status;
}

// The header of a new file; every field without meaning holds zero bytes.
IsamFile new_header(const IsamDef *def) {
    IsamFile h{};
    std::memcpy(h.magic, "isam", 4);
    isam_data_name(h.name, def->name);
    h.reclen = def->reclen;
    h.maxrec = def->maxrec;
    h.nkeys = def->nkeys;
    h.eod = ISAM_HEADER_SIZE;
    for (int k = 0; k < def->nkeys && k < ISAM_MAX_KEYS; ++k) {
        h.keys[k].kattr = def->keys[k].kattr;
        h.keys[k].ktype = def->keys[k].ktype;
        h.keys[k].koffset = def->keys[k].koffset;
        h.keys[k].klen = def->keys[k].klen;
    }
    return h;
}

bool create_empty(const char *name) {
    IsamStream *s = isam::io::open(name, isam::io::Mode::write);
    return s && isam::io::close(s);
}

}  // namespace

ISAM_EXPORT void isam_create(const IsamDef *def) {
    // Parameters that opening would refuse are refused here, before any file is touched.
    if (!def || !def->name || std::strlen(def->name) > ISAM_NAME_MAX) {
        return set_status(ISAM_UNSPECIFIED);
    }
    IsamFile header = new_header(def);
    if (def->nkeys > ISAM_MAX_KEYS || !isam::header_is_sound(&header)) {
        return set_status(ISAM_UNSPECIFIED);
    }
    // A journal left beside an earlier file of this name must not be replayed on this one.
    if (!isam::journal_discard(header.name)) return set_status(ISAM_UNSPECIFIED);
    header.stream = isam::io::open(header.name, isam::io::Mode::write);
    if (!header.stream) return set_status(ISAM_UNSPECIFIED);
    isam_write_header(&header);
    bool written = !isam::io::error(header.stream);
    if (!isam::io::close(header.stream) || !written) return set_status(ISAM_UNSPECIFIED);
    char index_name[kIsamNameSize];
    isam_index_name(index_name, &header);
    set_status(create_empty(index_name) ? ISAM_OKAY : ISAM_UNSPECIFIED);
}

ISAM_EXPORT void isam_open_or_create(IsamFile *f, const IsamDef *def) {
    isam_open(f, def->name);
    if (isam_status != ISAM_FILE_NOT_FOUND) return;
    isam_create(def);
    isam_open(f, def->name);
}
