// SPDX-License-Identifier: MIT
// isam_reason: what the files show about a failed call. The look goes through the seam with
// files opened for reading only and no lock, so it never waits and never writes; every
// length it reads is tested against the file's own.
#include "isam/reason.h"

#include <cerrno>
#include <string>

#include "isam/export.h"
#include "isam/format.h"
#include "isam/frames.h"
#include "isam/handle.h"
#include "isam/header.h"
#include "isam/io.h"
#include "isam/journal.h"

namespace isam {
namespace {

// The ways out, each said once.
const char *const kReorganize = "reorganizing repairs it (isamtool compact %s)";
const char *const kRebuild = "reorganizing rebuilds it from the records (isamtool compact %s)";
const char *const kSalvage =
    "keep the records that remain with isamtool dump --salvage %s | isamtool load %s --replace";

std::string with_name(const char *pattern, const std::string &base) {
    std::string out;
    for (const char *p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            out += base;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string num(uint64_t v) {
    return std::to_string(v);
}

// The reason a data file that the look could not open gives, from the system's error.
std::string unopened(const std::string &dat, io::Why why, int error) {
    if (error == ENAMETOOLONG) {
        return "the name " + dat + " is too long for the system (at most 255 bytes a part, " +
               "4095 in all)";
    }
    if (why == io::Why::missing) return "there is no data file " + dat;
    if (why == io::Why::not_regular) return dat + " is not a regular file (a folder, say)";
    if (error == EACCES) return dat + " cannot be read: permission denied";
    return std::string();
}

// What a header that was read shows: not a record file, damaged, cut short, dirty.
std::string header_reason(io::File *data, const std::string &base, const std::string &dat,
                          uint64_t size, uint16_t status, IsamFile &h) {
    if (size < ISAM_HEADER_SIZE) {
        return dat + " is not a record file: it holds " + num(size) +
               " bytes, fewer than a header's 208";
    }
    if (!read_header(data, &h)) {
        return dat + " is not a record file: it does not begin with \"isam\"";
    }
    std::string broken;
    header_rules(h, [&broken](std::string rule) {
        if (broken.empty()) broken = std::move(rule);
    });
    if (!broken.empty())
        return dat + " has a damaged header (" + broken + "); " + with_name(kSalvage, base);
    if (h.eod > size) {
        return dat + " is cut short: its records reach byte " + num(h.eod) + ", the file holds " +
               num(size) + "; " + with_name(kSalvage, base);
    }
    if (h.dirty != 0 || status == ISAM_FILE_DIRTY) {
        return base + " is dirty: a program ended while changing it; " +
               with_name(kReorganize, base);
    }
    return std::string();
}

// What the index file beside a sound header shows: missing, or of another length.
std::string index_reason(io::File *data, const std::string &base, const IsamFile &h) {
    std::string idx = io::sibling(data, "idx");
    io::Why why = io::Why::none;
    io::Owned index(idx.empty() ? nullptr
                                : io::open(io::folder_of(data), idx, io::Mode::read, &why));
    if (!index) {
        return "the index file " + base + ".idx is " +
               (why == io::Why::not_regular ? "not a regular file" : "missing") + "; " +
               with_name(kRebuild, base);
    }
    uint64_t size = io::kept_length(index.get()), wanted = 0;  // just opened
    for (int k = 0; k < h.nkeys; ++k)
        wanted += uint64_t{h.nrec} * entry_size(h.keys[k]);
    if (size == wanted) return std::string();
    return "the index file " + base + ".idx holds " + num(size) + " bytes, " + num(wanted) +
           " for " + num(h.nrec) + " records; " + with_name(kRebuild, base);
}

// What the frames and the journal show: what keeps a reorganization from going through.
std::string frames_reason(io::File *data, const std::string &base, const std::string &dat,
                          uint64_t size, const IsamFile &h) {
    Walk walk = walk_frames(data, size, h.eod, [](const FrameHead &) { return true; });
    if (walk.end == WalkEnd::cut || walk.end == WalkEnd::past_end ||
        walk.end == WalkEnd::past_file) {
        return dat + " is damaged: the frame at " + num(walk.at) +
               " does not end where the next one or the records' end begins; " +
               with_name(kSalvage, base);
    }
    if (judge_journal(data, h) == JournalVerdict::unusable) {
        return base + " holds an update journal that compacting cannot use; isamtool compact " +
               base + " --drop-journal moves it aside (" + base + ".jnl.bad)";
    }
    return std::string();
}

// The look at the files of `name`: empty when they show nothing wrong.
std::string look(int dirfd, const char *name, uint16_t status) {
    if (!name) return "no record file is named";
    std::string base = name, dat = base + ".dat";
    io::Folder folder;
    if (!io::hold(dirfd, &folder)) return "the folder of " + base + " is not open";
    std::string host = io::host_name(folder, dat.c_str());
    io::Why why = io::Why::none;
    errno = 0;
    io::Owned data(host.empty() ? nullptr : io::open(folder, host, io::Mode::read, &why));
    // The seam leaves the system's error of a failed open in errno.
    if (!data) return unopened(dat, host.empty() ? io::Why::missing : why, errno);
    uint64_t size = io::kept_length(data.get());  // just opened
    IsamFile h{};
    std::string found = header_reason(data.get(), base, dat, size, status, h);
    if (found.empty() && has_magic(&h)) found = index_reason(data.get(), base, h);
    if (found.empty() && has_magic(&h)) found = frames_reason(data.get(), base, dat, size, h);
    if (found.empty() && status == ISAM_FILE_NOT_FOUND) {
        errno = 0;
        io::Owned rw(io::open(folder, host, io::Mode::read_write, &why));
        if (!rw && (errno == EACCES || errno == EROFS || errno == EPERM)) {
            found = dat + " is write-protected: open it read-only to read it (ISAM_READ_ONLY; " +
                    "readonly=True in Python)";
        }
    }
    return found;
}

// What an open handle tells of a failed change.
std::string handle_reason(const IsamFile *f, uint16_t status) {
    if (!f || !f->stream || status != ISAM_UNSPECIFIED) return std::string();
    if (f->stream->read_only) {
        return "attempt to write a read-only record file: it was opened read-only";
    }
    if (io::error(f->stream->data)) {
        return "a read or write of the data file failed; the file stays dirty until it is "
               "reorganized";
    }
    return std::string();
}

}  // namespace

std::string reason_for(const IsamFile *f, int dirfd, const char *name, uint16_t status, bool busy) {
    if (status == ISAM_OKAY) return isam_message(status);
    std::string base = name ? name : "the file";
    if (busy) {
        // A change is busy while another handle writes the file; anything else while one
        // holds it alone (a creation or reorganization), or a checkpoint does not end.
        return base + " is in use by another program" +
               (status == ISAM_CANNOT_OPEN ? ", which creates or reorganizes it" : "");
    }
    std::string found = handle_reason(f, status);
    bool about_file = status == ISAM_FILE_NOT_FOUND || status == ISAM_CANNOT_OPEN ||
                      status == ISAM_UNSPECIFIED || status == ISAM_FILE_DIRTY;
    if (found.empty() && about_file && !(f && f->stream)) found = look(dirfd, name, status);
    return found.empty() ? isam_message(status) : found;
}

}  // namespace isam

ISAM_EXPORT size_t isam_reason(const IsamFile *f, int dirfd, const char *name, uint16_t status,
                               char *buf, size_t size) {
    std::string text;
    try {
        text = isam::reason_for(f, dirfd, name, status, status == isam_status && isam_busy() != 0);
    } catch (...) {
        text = isam_message(status);
    }
    if (buf && size > 0) {
        size_t n = text.size() < size - 1 ? text.size() : size - 1;
        text.copy(buf, n);
        buf[n] = '\0';
    }
    return text.size();
}
