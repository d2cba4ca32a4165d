// SPDX-License-Identifier: MIT
// Creating a new, empty record file pair.
#include "isam/create.h"

#include <fcntl.h>

#include <string>

#include "isam/handle.h"
#include "isam/header.h"
#include "isam/io.h"
#include "isam/journal.h"
#include "isam/names.h"
#include "isam/open_close.h"
#include "isam/status.h"

namespace isam {
namespace {

// Makes the index file beside the data file `data` empty, creating it where it is missing;
// with `durable`, the pair and their names are on the disk when it returns.
bool empty_index(isam::io::File *data, bool durable) {
    std::string name = isam::io::sibling(data, "idx");
    isam::io::Folder dir = isam::io::folder_of(data);
    isam::io::Owned index(name.empty() ? nullptr
                                       : isam::io::open(dir, name, isam::io::Mode::write));
    if (!index) return false;
    if (durable && (!isam::io::sync_data(data) || !isam::io::sync_data(index.get()) ||
                    !isam::io::sync_folder(dir, name))) {
        return false;
    }
    return index.close_now();
}

// The header of the file that `def` describes; false for parameters that opening would
// refuse, which are refused here before any file is touched.
bool header_of(const IsamDef *def, IsamFile *header) {
    if (!def || !def->name) return false;
    *header = isam::new_header(*def);
    return def->nkeys <= ISAM_MAX_KEYS && isam::header_is_sound(header);
}

// The host name of the data file that `def` names in `folder`; empty when the look-up failed.
std::string data_name_in(const isam::io::Folder &folder, const IsamDef *def) {
    return isam::io::host_name(folder, isam::data_file_name(def->name).c_str());
}

uint16_t create(int dirfd, const IsamDef *def, unsigned flags) {
    unsigned wait_ms = isam::wait_of(flags);
    IsamFile header;
    if (!header_of(def, &header)) return ISAM_UNSPECIFIED;
    isam::io::Folder folder;
    if (!isam::io::hold(dirfd, &folder)) return ISAM_UNSPECIFIED;
    std::string name = data_name_in(folder, def);
    if (name.empty()) return ISAM_UNSPECIFIED;
    bool durable = !(flags & ISAM_NO_SYNC);
    // A new name gets a file that appears whole, header and all, or not at all: a power loss
    // during the creation never leaves a half-written header that opens as a dirty file.
    isam::io::Entry there = isam::io::entry(folder, name);
    if (there == isam::io::Entry::unknown) return ISAM_UNSPECIFIED;
    if (there == isam::io::Entry::missing) {
        isam::Created made = isam::create_new(def, dirfd, durable);
        if (made == isam::Created::made) return ISAM_OKAY;
        // Made meanwhile by another program, or a file system without hard links: the
        // name is opened as it is, below.
        if (made == isam::Created::failed) return ISAM_UNSPECIFIED;
    }
    // An existing data file is opened as it is, and cut only once no other handle holds it:
    // nothing that another handle maps is cut short.
    isam::Opened how;
    isam::io::Owned data(isam::open_locked(folder, name, isam::io::Mode::create_or_open,
                                           isam::io::Lock::exclusive, &how, wait_ms));
    if (!data)
        return how == isam::Opened::in_use ? isam::in_use(ISAM_UNSPECIFIED) : ISAM_UNSPECIFIED;
    // A journal left beside an earlier file of this name must not be replayed on this one.
    // The file is marked dirty until its index is emptied: a power loss in between never
    // leaves it clean beside the index of the file it replaced.
    IsamFile marked = header;
    marked.dirty = isam::kDirtyMark;
    bool written = isam::journal_discard(data.get()) && isam::io::truncate(data.get(), 0) &&
                   isam::write_header(&marked, data.get()) && empty_index(data.get(), durable) &&
                   isam::write_header(&header, data.get()) &&
                   (!durable || isam::io::sync_data(data.get()));
    return written && data.close_now() ? ISAM_OKAY : ISAM_UNSPECIFIED;
}

}  // namespace

Created create_new(const IsamDef *def, int dirfd, bool durable) {
    IsamFile header;
    if (!header_of(def, &header)) return Created::failed;
    io::Folder folder;
    if (!io::hold(dirfd, &folder)) return Created::failed;
    std::string name = data_name_in(folder, def);
    if (name.empty()) return Created::failed;
    // The data file appears whole, header and all, or not at all: never replacing a file
    // that another program made meanwhile, and never seen half written. It holds the
    // exclusive lock from its creation, so no other handle opens it before its index is
    // emptied: an index left from an earlier file of that name would not match it.
    io::Owned data(io::create_hidden(folder, name));
    // The header is on the disk before the name is: the name never leads to a torn one.
    if (!data || !write_header(&header, data.get()) || (durable && !io::sync_data(data.get()))) {
        return Created::failed;
    }
    io::Why why = io::Why::none;
    if (!io::link_new(data.get(), name, &why)) {
        if (why == io::Why::exists) return Created::exists;
        return why == io::Why::no_links ? Created::no_links : Created::failed;
    }
    return empty_index(data.get(), durable) && data.close_now() ? Created::made : Created::failed;
}

namespace {

uint16_t open_or_create(IsamFile *f, int dirfd, const IsamDef *def, unsigned flags) {
    if (!def || !def->name) return ISAM_UNSPECIFIED;
    uint16_t status = isam::open_file(f, dirfd, def->name, flags);
    if (status == ISAM_FILE_NOT_FOUND) {
        // Made here or by another program: opening tells.
        isam::create_new(def, dirfd, !(flags & ISAM_NO_SYNC));
        status = isam::open_file(f, dirfd, def->name, flags);
    }
    return status;
}

}  // namespace
}  // namespace isam

ISAM_EXPORT void isam_create(const IsamDef *def) {
    isam::set_status(isam::guarded([&] { return isam::create(AT_FDCWD, def, 0); }));
}

ISAM_EXPORT void isam_create_at(int dirfd, const IsamDef *def, unsigned flags) {
    isam::set_status(isam::guarded([&] {
        return isam::flags_valid(flags, ISAM_NO_SYNC) ? isam::create(dirfd, def, flags)
                                                      : ISAM_UNSPECIFIED;
    }));
}

ISAM_EXPORT void isam_open_or_create(IsamFile *f, const IsamDef *def) {
    isam::set_status(isam::guarded([&] { return isam::open_or_create(f, AT_FDCWD, def, 0); }));
}

ISAM_EXPORT void isam_open_or_create_at(IsamFile *f, int dirfd, const IsamDef *def,
                                        unsigned flags) {
    isam::set_status(isam::guarded([&] { return isam::open_or_create(f, dirfd, def, flags); }));
}
