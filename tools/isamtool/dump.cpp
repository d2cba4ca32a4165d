// isamtool dump: the definition and every record as JSON lines, in file order or in one
// key's order; --salvage takes the live frames of a damaged or dirty file as far as they go.
#include <cstdio>
#include <iostream>
#include <string>

#include "isam/check.h"
#include "tools/isamtool/base64.h"
#include "tools/isamtool/definition.h"
#include "tools/isamtool/tool.h"

namespace isamtool {
namespace {

bool print_record(const isam::check::Files &files, const isam::check::Frame &f, bool beyond) {
    std::vector<uint8_t> data;
    if (!isam::check::read_data(files, f.offset, 0, f.datalen, data)) return false;
    Json line{{"offset", f.offset}, {"length", f.datalen}, {"data", base64_encode(data)}};
    if (beyond) line["beyond_eod"] = true;
    std::cout << line.dump() << '\n';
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
    uint64_t limit = h.eod < ISAM_HEADER_SIZE ? ISAM_HEADER_SIZE : h.eod;
    // Frames appended after a dirty header was last written lie beyond its eod.
    isam::check::FrameWalk walk = isam::check::walk_frames(files, limit, h.dirty != 0);
    print_definition(h, "salvage");
    for (const isam::check::Frame &f : walk.frames) {
        if (f.live() && !print_record(files, f, f.offset >= h.eod)) break;
    }
    if (!walk.stop.empty()) return fail(kExitProblems, "salvage stopped: " + walk.stop);
    return kExitOk;
}

const isam::check::Frame *frame_at(const std::vector<isam::check::Frame> &frames, uint32_t at) {
    for (size_t lo = 0, hi = frames.size(); lo < hi;) {
        size_t mid = (lo + hi) / 2;
        if (frames[mid].offset == at) return &frames[mid];
        if (frames[mid].offset < at)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

}  // namespace

int run_dump(const std::string &base, std::optional<int> key, bool salvage) {
    isam::check::Files files;
    std::string why;
    if (!isam::check::open_files(base, files, why)) return fail(kExitUnreadable, why);
    if (salvage) return dump_salvage(files);
    const IsamFile &h = files.header;
    if (key && (*key < 0 || *key >= h.nkeys || *key >= ISAM_MAX_KEYS)) {
        return fail(kExitUsage, "no key " + std::to_string(*key) + ": " + base + " has " +
                                    std::to_string(h.nkeys) + " keys (0 to nkeys - 1)");
    }
    isam::check::Report report = isam::check::check(files);
    if (report.io_error) return fail(kExitUnreadable, "a read failed while reading " + base);
    if (report.problem_count > 0) {
        return fail(kExitProblems, base + " is damaged or dirty (" + report.problems.front() +
                                       "); see isamtool check, or dump --salvage");
    }
    print_definition(h, key ? "key " + std::to_string(*key) : "file");
    std::vector<const isam::check::Frame *> records;
    if (key) {
        for (uint32_t at : isam::check::key_order(files, *key))
            records.push_back(frame_at(report.walk.frames, at));
    } else {
        for (const isam::check::Frame &f : report.walk.frames)
            if (f.live()) records.push_back(&f);
    }
    for (const isam::check::Frame *f : records) {
        if (!f || !print_record(files, *f, false)) {
            return fail(kExitUnreadable, "a read failed while reading " + base);
        }
    }
    return kExitOk;
}

}  // namespace isamtool
