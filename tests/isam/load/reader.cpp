// SPDX-License-Identifier: MIT
// A reader: opens the file, reads every record in the order of key 0 and of key 1, and
// checks each one whole (a torn record is a failure) and each key in order.
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "tests/isam/load/load_record.h"
#include "tests/isam/load/roles.h"

namespace load {
namespace {

class Reader {
   private:
    // The writers' checkpoint counters (SharedCounters::writer_checkpoints).
    struct Checkpoints {
        uint64_t n[64];
        bool operator==(const Checkpoints &o) const { return std::equal(n, n + 64, o.n); }
        bool some_under_way() const {
            return std::any_of(n, n + 64, [](uint64_t v) { return v % 2 != 0; });
        }
    };
    Checkpoints checkpoints() const {
        Checkpoints c;
        for (int i = 0; i < 64; ++i)
            c.n[i] = counters_->writer_checkpoints[i].load();
        return c;
    }

   public:
    Reader(const char *name, int slot, uint32_t seed, SharedCounters *c)
        : name_(name), slot_(slot), random_(seed), counters_(c) {}

    [[noreturn]] void run() {
        while (!stop_requested()) {
            // Noted before the opening, whose view gives the count: a checkpoint that ends
            // between the opening and the scans must count as crossed.
            Checkpoints before = checkpoints();
            isam_open(&file_, name_);
            if (isam_status == ISAM_OKAY) {
                scan_both(before);
            } else {
                counters_->open_refused.add(isam_status);
            }
            pause_ms(random_, 1, 20);
        }
        ::_exit(0);
    }

   private:
    // Scans in both keys' orders and compares what they read with the count, unless a
    // checkpoint was under way or made since `before`.
    void scan_both(const Checkpoints &before) {
        uint16_t count = isam_record_count(&file_);
        long by_id = scan(0), by_group = scan(1);
        bool crossed = !(checkpoints() == before) || before.some_under_way();
        uint16_t status = isam_close(&file_);
        if (status != ISAM_OKAY) counters_->close_failed.add(status);
        if (by_id < 0 || by_group < 0) return;
        ++counters_->scans;
        if (crossed) return;  // the counts may have changed under the scan: not compared
        if (by_id != count || by_group != count) {
            ++counters_->count_mismatch;
            std::fprintf(stderr, "reader %d: %u records counted, %ld read by key 0, %ld by key 1\n",
                         slot_, count, by_id, by_group);
        }
    }

    // Reads the whole file in the key's order; returns the records read, or -1 when a
    // read failed.
    long scan(int16_t key) {
        long records = 0;
        int64_t previous = INT64_MIN;
        for (int16_t mode = ISAM_FIRST;; mode = ISAM_NEXT) {
            isam_access(&file_, buffer_, sizeof buffer_, key, mode);
            // Both statuses are normal ends: an empty file returns 0 records, not -1.
            if (isam_status == ISAM_END_OF_FILE || isam_status == ISAM_FILE_EMPTY) return records;
            if (isam_status != ISAM_OKAY) {
                counters_->read_failed.add(isam_status);
                return -1;
            }
            ++records;
            ++counters_->records_read;
            check(key, &previous);
        }
    }

    void check(int16_t key, int64_t *previous) {
        uint16_t length = isam_record_length(&file_, key);
        if (!record_intact(buffer_, length)) {
            ++counters_->torn;
            std::fprintf(stderr, "reader %d: torn record of %u bytes, id %u, under key %d\n", slot_,
                         length, fields_of(buffer_).id, key);
            // The key of a torn record means nothing, so *previous keeps the last intact one for
            // the next comparison.
            return;
        }
        RecordFields f = fields_of(buffer_);
        int64_t value = key == 0 ? int64_t{f.id} : int64_t{f.group};
        // Equal neighbours are wrong only under the unique key 0: groups 3, 3, 5 pass, ids 3, 3 do
        // not.
        if (value < *previous || (key == 0 && value == *previous)) {
            ++counters_->disorder;
            std::fprintf(stderr, "reader %d: key %d out of order at id %u\n", slot_, key, f.id);
        }
        *previous = value;
    }

    const char *name_;
    int slot_;
    std::mt19937 random_;
    SharedCounters *counters_;
    IsamFile file_{};
    uint8_t buffer_[kReadBufferSize];
};

}  // namespace

void run_reader(const LoadOptions &options, int slot, uint32_t seed, SharedCounters *counters) {
    Reader(file_name_for(options, slot), slot, seed, counters).run();
}

}  // namespace load
