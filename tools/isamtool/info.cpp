// SPDX-License-Identifier: MIT
// isamtool info: the header, the keys, the counts and the sizes of a record file.
#include <cstdio>
#include <string>

#include "isam/check/check.h"
#include "platform/cp437.h"
#include "platform/dos_name.h"
#include "tools/isamtool/definition.h"
#include "tools/isamtool/tool.h"
#include "tools/isamtool/waiting.h"

namespace isamtool {
namespace {

// The header's name field as it reads: a DOS name ("KOMDAT\ocspages.dat"), its letters of
// code page 437 in UTF-8, and only control characters shown as \xNN.
std::string readable(const char *text) {
    std::string out;
    for (const char *p = text; *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out +=
            c < 0x20 || c == 0x7f ? std::string(hex) : platform::cp437_to_utf8(std::string(1, *p));
    }
    return out;
}

// The data file as it is named on disk ("OCSPAGES.DAT" for "ocspages"), where it was found.
std::string data_file_name(const isam::check::Files &files) {
    return dos::host_path(files.data_name.c_str());
}

void print_keys(const IsamFile &h) {
    std::printf("keys         %u\n", h.nkeys);
    for (int k = 0; k < h.nkeys && k < ISAM_MAX_KEYS; ++k) {
        const IsamKey &key = h.keys[k];
        const char *type = isam::check::type_name(key.ktype);
        std::printf("  key %-2d     %-8s offset %u, length %u, attr 0x%04x\n", k,
                    type ? type : "invalid", key.koffset, key.klen, key.kattr);
    }
}

void print_frames(const isam::check::Report &report, const isam::check::Files &files) {
    std::printf("frames       %lu live, %lu free (%llu free bytes)\n",
                static_cast<unsigned long>(report.live_frames),
                static_cast<unsigned long>(report.free_frames),
                static_cast<unsigned long long>(report.free_bytes));
    const std::string &stop = report.walk.stop;
    if (!stop.empty()) std::printf("              walk stopped: %s\n", stop.c_str());
    std::printf("data file    %s, %llu bytes\n", data_file_name(files).c_str(),
                static_cast<unsigned long long>(files.data_size));
    if (files.index) {
        std::printf("index file   %s, %llu bytes\n", files.index_name.c_str(),
                    static_cast<unsigned long long>(files.index_size));
    } else {
        std::printf("index file   %s, missing\n", files.index_name.c_str());
    }
}

// Dirty as the format has it: the header's mark, a dead writer's log, or a journal entry
// in the data file or beside it (a clear journal is none).
bool dirty(const isam::check::Files &files) {
    return files.dirty || files.journal != isam::JournalVerdict::none;
}

// The same facts as one JSON object; sizes in bytes, a missing index file as null.
void print_json(const isam::check::Report &report, const isam::check::Files &files) {
    const IsamFile &h = files.header;
    const std::string &stop = report.walk.stop;
    Json out = definition_json(h);
    out["name"] = readable(h.name);
    out["state"] = dirty(files) ? "dirty" : "clean";
    out["nrec"] = h.nrec;
    out["dirty"] = h.dirty;
    out["freehead"] = h.freehead;
    out["eod"] = h.eod;
    out["frames"] = {{"live", report.live_frames},
                     {"free", report.free_frames},
                     {"free_bytes", report.free_bytes},
                     {"walk_stopped", stop.empty() ? Json(nullptr) : Json(stop)}};
    out["data_file"] = {{"name", data_file_name(files)}, {"size", files.data_size}};
    out["index_file"] = {{"name", files.index_name},
                         {"size", files.index ? Json(files.index_size) : Json(nullptr)}};
    std::printf("%s\n", out.dump().c_str());
}

}  // namespace

int run_info(const std::string &base, bool json) {
    isam::check::Files files;
    std::string why;
    if (!open_waiting(base, files, why)) return open_failure(base, files, why);
    // The counts of the frames are the checker's, of the frames between 208 and eod.
    isam::check::Report report = isam::check::check(files);
    if (json) {
        print_json(report, files);
        return kExitOk;
    }
    const IsamFile &h = files.header;
    std::printf("name         %s\n", readable(h.name).c_str());
    std::printf("state        %s\n", dirty(files) ? "dirty" : "clean");
    std::printf("reclen       %u%s\n", h.reclen, h.reclen ? "" : " (records of any length)");
    std::printf("maxrec       %u\n", h.maxrec);
    std::printf("nrec         %u\n", h.nrec);
    std::printf("dirty        0x%04x\n", h.dirty);
    std::printf("freehead     %lu\n", static_cast<unsigned long>(h.freehead));
    std::printf("eod          %lu\n", static_cast<unsigned long>(h.eod));
    print_keys(h);
    print_frames(report, files);
    return kExitOk;
}

}  // namespace isamtool
