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

// Makes the index file `name` of `dir` empty, creating it where it is missing; on the disk
// (with its name, where it was made) when it returns, unless `like` skips syncs.
bool empty_index(const isam::io::Folder &dir, const std::string &name, const isam::io::File *like) {
    isam::io::Entry there = isam::io::entry(dir, name);
    if (there == isam::io::Entry::unknown) return false;
    bool made = there == isam::io::Entry::missing;
    isam::io::Owned index(name.empty() ? nullptr
                                       : isam::io::open(dir, name, isam::io::Mode::write));
    if (!index) return false;
    if (isam::io::skips_syncs(like)) isam::io::skip_syncs(index.get());
    return isam::io::barrier(index.get()) &&
           (!made || isam::io::folder_barrier(index.get(), dir, name)) && index.close_now();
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

// Puts a new, empty file of `header` in the place of data file `name` of `folder` (a file
// there, or none): the new data file is made complete under a hidden name beside it and
// renamed over it in one step, so that a kill or a power loss leaves the old file or the
// new one. The index file beside the name is there before the rename (an empty one where
// none was) and emptied after it: until then the new file, which holds no record, reads
// none of it. An existing file is held alone meanwhile (busy while another handle has it
// open, after the wait), and a journal that an earlier version left beside it goes first.
uint16_t replace(const isam::io::Folder &folder, const std::string &name, const IsamFile &header,
                 unsigned flags) {
    isam::io::Owned old;
    if (isam::io::entry(folder, name) != isam::io::Entry::missing) {
        isam::Opened how;
        old = isam::io::Owned(isam::open_locked(folder, name, isam::io::Mode::read_write,
                                                isam::Hold::alone, &how, isam::wait_of(flags)));
        if (!old) {
            return how == isam::Opened::in_use ? isam::in_use(ISAM_UNSPECIFIED) : ISAM_UNSPECIFIED;
        }
    }
    // A link's target is replaced, as a write through the link would change it.
    std::string target = old ? isam::io::final_name(old.get()) : name;
    std::string index = isam::io::sibling_of_name(folder, name, "idx");
    if (target.empty() || index.empty() || (old && !isam::journal_discard(old.get()))) {
        return ISAM_UNSPECIFIED;
    }
    isam::io::Owned made(isam::io::create_hidden(folder, target, old.get()));
    if (!made) return ISAM_UNSPECIFIED;
    if (flags & ISAM_NO_SYNC) isam::io::skip_syncs(made.get());
    isam::io::Entry index_there = isam::io::entry(folder, index);
    bool complete =
        index_there != isam::io::Entry::unknown && isam::write_header(&header, made.get()) &&
        isam::io::barrier(made.get()) &&
        (index_there != isam::io::Entry::missing || empty_index(folder, index, made.get()));
    bool placed = complete && isam::io::rename(made.get(), target) &&
                  isam::io::folder_barrier(made.get(), folder, target);
    bool emptied = placed && empty_index(folder, index, made.get());
    return emptied && made.close_now() ? ISAM_OKAY : ISAM_UNSPECIFIED;
}

uint16_t create(int dirfd, const IsamDef *def, unsigned flags) {
    IsamFile header;
    if (!header_of(def, &header)) return ISAM_UNSPECIFIED;
    isam::io::Folder folder;
    if (!isam::io::hold(dirfd, &folder)) return ISAM_UNSPECIFIED;
    std::string name = data_name_in(folder, def);
    if (name.empty()) return ISAM_UNSPECIFIED;
    // A new name gets a file that appears whole, header and all, or not at all, and never
    // in the place of one that another program made meanwhile.
    isam::io::Entry there = isam::io::entry(folder, name);
    if (there == isam::io::Entry::unknown) return ISAM_UNSPECIFIED;
    if (there == isam::io::Entry::missing) {
        isam::Created made = isam::create_new(def, dirfd, flags);
        if (made == isam::Created::made) return ISAM_OKAY;
        // Made meanwhile by another program, or a file system without hard links.
        if (made == isam::Created::failed) return ISAM_UNSPECIFIED;
    }
    return replace(folder, name, header, flags);
}

}  // namespace

Created create_new(const IsamDef *def, int dirfd, unsigned flags) {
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
    if (data && (flags & ISAM_NO_SYNC)) io::skip_syncs(data.get());
    // The header is on the disk before the name is: the name never leads to a torn one.
    if (!data || !write_header(&header, data.get()) || !io::barrier(data.get())) {
        return Created::failed;
    }
    io::Why why = io::Why::none;
    if (!io::link_new(data.get(), name, &why)) {
        if (why == io::Why::exists) return Created::exists;
        return why == io::Why::no_links ? Created::no_links : Created::failed;
    }
    // The data file's name is on the disk before its index is emptied.
    std::string index = io::sibling(data.get(), "idx");
    return io::folder_barrier(data.get(), folder, name) && !index.empty() &&
                   empty_index(folder, index, data.get()) && data.close_now()
               ? Created::made
               : Created::failed;
}

namespace {

uint16_t open_or_create(IsamFile *f, int dirfd, const IsamDef *def, unsigned flags) {
    if (!def || !def->name) return ISAM_UNSPECIFIED;
    uint16_t status = isam::open_file(f, dirfd, def->name, flags);
    if (status == ISAM_FILE_NOT_FOUND) {
        // Made here or by another program: opening tells. Where the file system makes no
        // hard links, the file is made as isam_create makes it.
        if (isam::create_new(def, dirfd, flags) == isam::Created::no_links) {
            isam::create(dirfd, def, flags & ISAM_NO_SYNC);
        }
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
