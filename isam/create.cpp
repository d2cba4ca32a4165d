// Creating a new, empty record file pair.
#include "isam/create.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "isam/handle.h"
#include "isam/header.h"
#include "isam/io.h"
#include "isam/journal.h"
#include "isam/names.h"
#include "isam/open_close.h"
#include "isam/status.h"
#include "platform/dos_name.h"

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
    isam::write_header(header);
    return !isam::io::error(data) && create_empty(isam::sibling_path(path, "idx"));
}

// The header of the file that `def` describes; false for parameters that opening would
// refuse, which are refused here before any file is touched.
bool header_of(const IsamDef *def, IsamFile *header) {
    if (!def || !def->name) return false;
    *header = isam::new_header(*def);
    return def->nkeys <= ISAM_MAX_KEYS && isam::header_is_sound(header);
}

// The folder `dirfd` held for the length of a call.
struct HeldFolder {
    int fd;
    explicit HeldFolder(int dirfd) : fd(isam::io::hold_folder(dirfd)) {}
    ~HeldFolder() { isam::io::release_folder(fd); }
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;
    bool held() const { return fd != -2; }
    // The host path of the DOS name `name` in the folder.
    std::string path(const char *name) const {
        return dos::host_path((isam::io::folder_prefix(fd) + name).c_str());
    }
};

uint16_t create(int dirfd, const IsamDef *def, unsigned wait_ms) {
    IsamFile header;
    if (!header_of(def, &header)) return ISAM_UNSPECIFIED;
    HeldFolder folder(dirfd);
    if (!folder.held()) return ISAM_UNSPECIFIED;
    // An existing data file is opened as it is, and cut only once no other handle holds it.
    isam::Opened how;
    isam::io::File *data =
        isam::open_locked(folder.path(isam::data_file_name(def->name).c_str()),
                          isam::io::Mode::create_or_open, isam::io::Lock::exclusive, &how, wait_ms);
    if (!data)
        return how == isam::Opened::in_use ? isam::in_use(ISAM_UNSPECIFIED) : ISAM_UNSPECIFIED;
    header.stream = isam::new_handle(data, true);
    if (!header.stream) {
        isam::io::close(data);
        return ISAM_UNSPECIFIED;
    }
    bool written = write_pair(&header);
    bool closed = isam::delete_handle(header.stream);
    return written && closed ? ISAM_OKAY : ISAM_UNSPECIFIED;
}

// The header of a new file, not yet named, and an index file beside the name it will take.
// An index file already there stays as it is: the new file has no records, so none of it
// is read, and it may be the index of a file that another program has just made.
bool write_unnamed(IsamFile *header, const std::string &path) {
    isam::io::File *data = isam::data_of(header);
    isam::write_header(header);
    std::string index = isam::sibling_path(path, "idx");
    isam::io::File *made = isam::io::open_path(index, isam::io::Mode::create_or_open);
    return !isam::io::error(data) && made && isam::io::close(made);
}

}  // namespace

namespace isam {

Created create_new(const IsamDef *def, int dirfd) {
    IsamFile header;
    if (!header_of(def, &header)) return Created::failed;
    HeldFolder held(dirfd);
    if (!held.held()) return Created::failed;
    std::string path = held.path(data_file_name(def->name).c_str());
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    // The data file appears whole, header and all, or not at all: never replacing a file
    // that another program made meanwhile, and never seen half written.
    io::File *data = io::create_unnamed(folder);
    if (!data) return Created::failed;
    header.stream = new_handle(data, true);
    if (!header.stream) {
        io::close(data);
        return Created::failed;
    }
    bool written = write_unnamed(&header, path);
    bool named = written && io::link_new(data, path);
    bool taken = !named && written && errno == EEXIST;
    bool closed = delete_handle(header.stream);
    if (taken) return Created::exists;
    return named && closed ? Created::made : Created::failed;
}

}  // namespace isam

namespace {

uint16_t open_or_create(IsamFile *f, int dirfd, const IsamDef *def, unsigned flags) {
    if (!def || !def->name) return ISAM_UNSPECIFIED;
    uint16_t status = isam::open_file(f, dirfd, def->name, flags);
    if (status == ISAM_FILE_NOT_FOUND) {
        isam::create_new(def, dirfd);  // made here or by another program: opening tells
        status = isam::open_file(f, dirfd, def->name, flags);
    }
    return status;
}

}  // namespace

ISAM_EXPORT void isam_create(const IsamDef *def) {
    isam::set_status(isam::guarded([&] { return create(AT_FDCWD, def, 0); }));
}

ISAM_EXPORT void isam_create_at(int dirfd, const IsamDef *def, unsigned flags) {
    isam::set_status(isam::guarded([&] {
        return isam::flags_valid(flags, 0) ? create(dirfd, def, isam::wait_of(flags))
                                           : ISAM_UNSPECIFIED;
    }));
}

ISAM_EXPORT void isam_open_or_create(IsamFile *f, const IsamDef *def) {
    isam::set_status(isam::guarded([&] { return open_or_create(f, AT_FDCWD, def, 0); }));
}

ISAM_EXPORT void isam_open_or_create_at(IsamFile *f, int dirfd, const IsamDef *def,
                                        unsigned flags) {
    isam::set_status(isam::guarded([&] { return open_or_create(f, dirfd, def, flags); }));
}
