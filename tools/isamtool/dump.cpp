// SPDX-License-Identifier: MIT
// isamtool dump: the definition and every record as JSON lines, in file order or in one
// key's order; --salvage takes the live frames of a damaged or dirty file as far as they go.
#include <cstdio>
#include <iostream>
#include <string>

#include "isam/check/check.h"
#include "tools/isamtool/base64.h"
#include "tools/isamtool/definition.h"
#include "tools/isamtool/tool.h"
#include "tools/isamtool/waiting.h"

namespace isamtool {
namespace {

// The length is that of the raw record, not of its base64 text: 3 bytes give length 3 and 4
// characters of data. beyond_eod is written only when true, so a reader must take its absence as
// false.
void print_line(uint32_t offset, const std::vector<uint8_t> &data, bool beyond) {
    Json line{{"offset", offset}, {"length", data.size()}, {"data", base64_encode(data)}};
    if (beyond) line["beyond_eod"] = true;
    std::cout << line.dump() << '\n';
}

// False means that the read failed, and then no line has been printed for this frame.
bool print_record(const isam::check::Files &files, const isam::check::Frame &f, bool beyond) {
    std::vector<uint8_t> data;
    // The update that a complete journal entry records, as reorganization completes it.
    bool journaled =
        files.journal == isam::JournalVerdict::complete && f.offset == files.journal_record;
    // For this one frame the journal's copy replaces what the data file holds at the offset, so
    // the file is not read.
    if (journaled) {
        data = files.journal_data;
    } else if (!isam::check::read_data(files, f.offset, 0, f.datalen, data)) {
        return false;
    }
    print_line(f.offset, data, beyond);
    return true;
}

void print_definition(const IsamFile &h, const std::string &order) {
    Json line = definition_json(h);
    line["nrec"] = h.nrec;
    line["order"] = order;
    std::cout << line.dump() << '\n';
}

int dump_salvage(const isam::check::Files &files) {
    const IsamFile &h = files.header;
    // An eod that points into the header, such as 0, is raised to the header's end.
    uint64_t limit = h.eod < ISAM_HEADER_SIZE ? ISAM_HEADER_SIZE : h.eod;
    // Frames appended after a dirty file's header was last written lie beyond its eod.
    isam::check::FrameWalk walk = isam::check::walk_frames(files, limit, files.dirty);
    print_definition(h, "salvage");
    for (const isam::check::Frame &f : walk.frames) {
        // The flag compares with the header's own eod, not the raised limit: with eod 1000 a frame
        // at 1000 is marked, one at 999 is not.
        if (f.live() && !print_record(files, f, f.offset >= h.eod)) break;
    }
    if (!walk.stop.empty()) return fail(kExitProblems, "salvage stopped: " + walk.stop);
    return kExitOk;
}

}  // namespace

int read_records(const std::string &base, std::optional<int> key, const HeaderSink &head,
                 const RecordSink &sink) {
    isam::check::Files files;
    std::string why;
    if (!open_waiting(base, files, why)) return open_failure(base, files, why);
    const IsamFile &h = files.header;
    // nkeys comes straight from a header that has not been checked yet, hence the second bound.
    // With 3 keys, 0 to 2 pass and 3 is refused.
    if (key && (*key < 0 || *key >= h.nkeys || *key >= ISAM_MAX_KEYS)) {
        return fail(kExitUsage, "no key " + std::to_string(*key) + ": " + base + " has " +
                                    std::to_string(h.nkeys) + " keys (0 to nkeys - 1)");
    }
    // The whole file is checked before head runs, so a refused file produces no output. io_error
    // is tested first, so that a failed read is reported as unreadable and not as damage.
    isam::check::Report report = isam::check::check(files);
    if (report.io_error) return fail(kExitUnreadable, "a read failed while reading " + base);
    if (report.problem_count > 0) {
        return fail(kExitProblems, base + " is damaged or dirty (" + report.problems.front() +
                                       "); see isamtool check, or dump --salvage");
    }
    if (!head(h)) return kExitProblems;
    // These point into report.walk.frames, so report must stay alive and unchanged until the last
    // record is delivered.
    std::vector<const isam::check::Frame *> records;
    if (key) {
        // The key gives only offsets; each is looked up among the walked frames. A null result is
        // kept here and ends the run in the loop below.
        for (uint32_t at : isam::check::key_order(files, *key))
            records.push_back(isam::check::find_frame(report.walk.frames, at));
    } else {
        for (const isam::check::Frame &f : report.walk.frames)
            if (f.live()) records.push_back(&f);
    }
    // One buffer serves all records: a sink that keeps the data must copy it.
    std::vector<uint8_t> data;
    for (const isam::check::Frame *f : records) {
        if (!f || !isam::check::read_data(files, f->offset, 0, f->datalen, data)) {
            return fail(kExitUnreadable, "a read failed while reading " + base);
        }
        if (!sink(f->offset, data)) return kExitProblems;
    }
    return kExitOk;
}

int run_dump(const std::string &base, std::optional<int> key, bool salvage) {
    // Salvage skips read_records, which would refuse such a file, and ignores key.
    if (salvage) {
        isam::check::Files files;
        std::string why;
        if (!open_waiting(base, files, why)) return open_failure(base, files, why);
        return dump_salvage(files);
    }
    int code = read_records(
        base, key,
        [&](const IsamFile &h) {
            print_definition(h, key ? "key " + std::to_string(*key) : "file");
            return true;
        },
        [](uint32_t offset, const std::vector<uint8_t> &data) {
            print_line(offset, data, false);
            return true;
        });
    return code;
}

}  // namespace isamtool
