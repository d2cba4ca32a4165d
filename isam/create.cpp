// Creating a new, empty record file pair.
#include <cstring>

#include "isam/internal.h"

namespace {

bool create_empty(const std::string &path) {
    isam::io::File *s = isam::io::open_path(path, isam::io::Mode::write);
    return s && isam::io::close(s);
}

// Writes the new pair through the data file, which holds the exclusive lock: no other
// handle has the file open, so nothing that another handle maps is cut short.
bool write_pair(IsamFile *header) {
    isam::io::File *data = isam::data_of(header);
    const std::string &path = isam::io::path(data);
    // A journal left beside an earlier file of this name must not be replayed on this one.
    if (!isam::journal_discard(path) || !isam::io::truncate(data, 0)) return false;
    isam_write_header(header);
    return !isam::io::error(data) && create_empty(isam::sibling_path(path, "idx"));
}

uint16_t create(const IsamDef *def) {
    // Parameters that opening would refuse are refused here, before any file is touched.
    if (!def || !def->name || std::strlen(def->name) > ISAM_NAME_MAX) return ISAM_UNSPECIFIED;
    IsamFile header = isam::new_header(*def);
    if (def->nkeys > ISAM_MAX_KEYS || !isam::header_is_sound(&header)) return ISAM_UNSPECIFIED;
    // An existing data file is opened as it is, and cut only once no other handle holds it.
    isam::io::File *data = isam::io::open(header.name, isam::io::Mode::create_or_open);
    if (!data) return ISAM_UNSPECIFIED;
    if (!isam::io::lock(data, isam::io::Lock::exclusive)) {
        isam::io::close(data);
        return ISAM_UNSPECIFIED;
    }
    header.stream = isam::new_handle(data, true);
    if (!header.stream) {
        isam::io::close(data);
        return ISAM_UNSPECIFIED;
    }
    bool written = write_pair(&header);
    bool closed = isam::delete_handle(header.stream);
    return written && closed ? ISAM_OKAY : ISAM_UNSPECIFIED;
}

}  // namespace

ISAM_EXPORT void isam_create(const IsamDef *def) {
    isam::set_status(create(def));
}

ISAM_EXPORT void isam_open_or_create(IsamFile *f, const IsamDef *def) {
    uint16_t status = isam::open_file(f, def->name);
    if (status == ISAM_FILE_NOT_FOUND) {
        create(def);  // whatever it leaves, opening says whether there is a file now
        status = isam::open_file(f, def->name);
    }
    isam::set_status(status);
}
