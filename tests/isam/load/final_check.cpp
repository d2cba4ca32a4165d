// SPDX-License-Identifier: MIT
#include "tests/isam/load/final_check.h"

#include <cstdio>
#include <map>
#include <vector>

#include "tests/isam/load/change_log.h"
#include "tests/isam/load/load_record.h"

namespace load {
namespace {

// Every record of the file by id, read in the order of `key`; a torn one is counted.
std::multimap<uint32_t, Bytes> read_all(IsamFile *f, int16_t key, Findings *out) {
    std::multimap<uint32_t, Bytes> records;
    std::vector<uint8_t> buffer(kReadBufferSize);
    for (int16_t mode = ISAM_FIRST;; mode = ISAM_NEXT) {
        isam_access(f, buffer.data(), kReadBufferSize, key, mode);
        if (isam_status != ISAM_OKAY) break;
        uint16_t length = isam_record_length(f, key);
        if (!record_intact(buffer.data(), length)) {
            ++out->torn;
            continue;
        }
        records.emplace(fields_of(buffer.data()).id,
                        Bytes(buffer.begin(), buffer.begin() + length));
    }
    return records;
}

// The state the file holds of `id`: absent, or the version of its one whole record;
// a record in a form no version has, or twice, is unexpected.
State state_in_file(const std::multimap<uint32_t, Bytes> &file, uint32_t id, const LoadOptions &o,
                    Findings *out) {
    auto [first, last] = file.equal_range(id);
    if (first == last) return {};
    uint32_t version = fields_of(first->second.data()).version;
    if (std::next(first) != last || first->second != make_record(id, version, o.reclen)) {
        ++out->unexpected;
        std::fprintf(stderr, "load: record %u is in the file in a form no writer made\n", id);
    }
    return version;
}

void report_loss(uint32_t id, const State &want, const State &have) {
    auto text = [](const State &s) { return s ? "version " + std::to_string(*s) : "absent"; };
    std::fprintf(stderr, "load: record %u of writer %d: acknowledged %s, found %s\n", id,
                 slot_of(id), text(want).c_str(), text(have).c_str());
}

// The kind of change whose acknowledged result is missing.
int lost_kind(const State &want, const State &have) {
    if (!want) return 1;  // a delete
    if (!have) return 0;  // an insert (or an update of a record that went with it)
    return 2;             // an update
}

void compare_writer(const LoadOptions &o, int slot, const std::multimap<uint32_t, Bytes> &file,
                    std::map<uint32_t, bool> *seen, Findings *out) {
    Replay replay = replay_log(log_name(slot));
    out->logs_readable = out->logs_readable && replay.readable;
    for (int k = 0; k < 3; ++k)
        out->acknowledged[k] += replay.acknowledged[k];
    out->in_flight += replay.in_flight.size();
    for (const auto &[id, want] : replay.expected) {
        (*seen)[id] = true;
        State have = state_in_file(file, id, o, out);
        if (have == want) continue;
        report_loss(id, want, have);
        ++out->lost[lost_kind(want, have)];
    }
    for (const auto &[id, either] : replay.in_flight) {
        (*seen)[id] = true;
        State have = state_in_file(file, id, o, out);
        if (have != either.first && have != either.second) {
            ++out->unexpected;
            std::fprintf(stderr, "load: record %u, in flight at a kill, is in neither state\n", id);
        }
    }
}

void compare(const LoadOptions &o, IsamFile *f, Findings *out) {
    std::multimap<uint32_t, Bytes> by_id = read_all(f, 0, out);
    Findings again;  // a torn record is counted once, from the first reading
    std::multimap<uint32_t, Bytes> by_group = read_all(f, 1, &again);
    out->records = by_id.size();
    if (by_group != by_id || by_id.size() != isam_record_count(f)) ++out->index_mismatch;
    std::map<uint32_t, bool> seen;
    for (int slot = 0; slot < o.writers; ++slot)
        compare_writer(o, slot, by_id, &seen, out);
    for (const auto &[id, record] : by_id) {
        if (seen.count(id)) continue;
        ++out->unexpected;
        std::fprintf(stderr, "load: record %u is in the file, but no writer made it\n", id);
    }
}

// Opens the file by `name` and compares its records with the writers' logs; false when it
// does not open.
bool open_and_compare(const LoadOptions &options, const char *name, Findings *out) {
    IsamFile f{};
    isam_open(&f, name);
    out->open_status = isam_status;
    if (out->open_status != ISAM_OKAY) return false;
    compare(options, &f, out);
    isam_close(&f);
    return true;
}

}  // namespace

bool Findings::passed() const {
    return reorganize_status == ISAM_OKAY && open_status == ISAM_OKAY && lost_total() == 0 &&
           torn == 0 && unexpected == 0 && index_mismatch == 0 && logs_readable;
}

Findings final_check(const LoadOptions &options) {
    Findings out;
    // Every change through either name is in the one file: the link's name sees it all.
    if (options.links && !open_and_compare(options, kLinkName, &out)) return out;
    isam_reorganize(kFileName);
    out.reorganize_status = isam_status;
    open_and_compare(options, kFileName, &out);
    return out;
}

}  // namespace load
