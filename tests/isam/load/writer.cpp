// SPDX-License-Identifier: MIT
// A writer: opens the file, makes a few changes to its own records, closes it (flushing
// now and then), and again. A change refused because another handle holds the file ends
// the opening; a file left dirty by a killed writer is reorganized, as a user would. Every
// change is logged before it is made and acknowledged or refused after it, so that a
// restarted writer, and the final check, know what the file must hold.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/isam/load/change_log.h"
#include "tests/isam/load/load_record.h"
#include "tests/isam/load/roles.h"

namespace load {
namespace {

struct Live {
    uint32_t id, version;
};

class Writer {
   public:
    Writer(const LoadOptions &o, int slot, uint32_t seed, SharedCounters *c)
        : options_(o), slot_(slot), random_(seed), counters_(c), log_(log_name(slot)) {
        // A restarted writer goes on from its log; a record in flight at the kill is
        // left alone.
        Replay replay = replay_log(log_name(slot));
        for (const auto &[id, state] : replay.expected)
            if (state) live_.push_back({id, *state});
        next_number_ = replay.next_number;
        counters_->writer_phase[slot_] = kIdle;  // the killed writer's phase may stand
        log_.started();
    }

    [[noreturn]] void run() {
        while (!stop_requested()) {
            if (open_file()) session();
            pause_ms(random_, 0, 3);
        }
        ::_exit(0);
    }

   private:
    bool open_file() {
        isam_open(&file_, file_name_for(options_, slot_));
        if (isam_status == ISAM_OKAY) return true;
        counters_->open_refused.add(isam_status);
        if (isam_status == ISAM_FILE_DIRTY) repair();
        pause_ms(random_, 1, 10);
        return false;
    }

    void repair() {
        isam_reorganize(file_name_for(options_, slot_));
        if (isam_status == ISAM_OKAY)
            ++counters_->repairs;
        else
            counters_->repair_refused.add(isam_status);
    }

    // A few changes, ended early by a refusal; then a close, sometimes after a flush.
    void session() {
        int changes = 1 + static_cast<int>(random_() % 6);
        for (int n = 0; n < changes && change(); ++n) {
            if (random_() % 10 == 0) counted_flush();
        }
        if (random_() % 4 == 0) counted_flush();
        ++counters_->writer_checkpoints[slot_];
        uint16_t status = isam_close(&file_);
        ++counters_->writer_checkpoints[slot_];
        if (status != ISAM_OKAY) counters_->close_failed.add(status);
    }

    void counted_flush() {
        ++counters_->writer_checkpoints[slot_];
        uint16_t status = isam_flush(&file_);
        ++counters_->writer_checkpoints[slot_];
        if (status != ISAM_OKAY) counters_->flush_failed.add(status);
    }

    Op choose() {
        unsigned r = random_() % 100;
        if (live_.empty() || (r < 45 && live_.size() < static_cast<size_t>(options_.records)))
            return Op::insert;
        return r < 70 ? Op::remove : Op::update;
    }

    // One change; false when it was refused or could not be prepared.
    bool change() {
        Op op = choose();
        if (op == Op::insert) {
            uint32_t id = make_id(slot_, next_number_++);
            return made(op, id, 0, make_record(id, 0, options_.reclen));
        }
        size_t pick = random_() % live_.size();
        Live &record = live_[pick];
        if (!find(record, pick)) return false;
        uint32_t version = op == Op::update ? live_[pick].version + 1 : live_[pick].version;
        Bytes data = op == Op::update ? make_record(record.id, version, options_.reclen) : buffer_;
        if (!made(op, record.id, version, std::move(data))) return false;
        if (op == Op::remove) {
            live_[pick] = live_.back();
            live_.pop_back();
        } else {
            live_[pick].version = version;
        }
        return true;
    }

    // Makes the record current under key 0 and checks that it is as acknowledged. A record
    // changed or gone is a loss, which the final check counts; the writer leaves it.
    bool find(const Live &record, size_t pick) {
        Bytes expected = make_record(record.id, record.version, options_.reclen);
        buffer_.assign(kReadBufferSize, 0);
        std::memcpy(buffer_.data(), expected.data(), 4);
        isam_access(&file_, buffer_.data(), kReadBufferSize, 0, ISAM_FIND);
        uint16_t status = isam_status;
        buffer_.resize(isam_record_length(&file_, 0));
        if (status == ISAM_OKAY && buffer_ == expected) return true;
        if (status == ISAM_OKAY || status == ISAM_RECORD_NOT_FOUND || status == ISAM_FILE_EMPTY) {
            ++counters_->found_missing;
            live_[pick] = live_.back();
            live_.pop_back();
        } else {
            counters_->find_failed.add(status);
        }
        return false;
    }

    bool made(Op op, uint32_t id, uint32_t version, Bytes data) {
        int16_t mode = op == Op::insert   ? ISAM_INSERT
                       : op == Op::remove ? ISAM_DELETE
                                          : ISAM_UPDATE;
        counters_->writer_phase[slot_] = kChanging;
        log_.intent(op, id, version);
        isam_access(&file_, data.data(), static_cast<uint16_t>(data.size()), 0, mode);
        counters_->writer_phase[slot_] = kIdle;
        if (isam_status == ISAM_OKAY) {
            log_.acknowledged();
            if (op == Op::insert) live_.push_back({id, version});
            return true;
        }
        log_.refused(isam_status);
        counters_->change_refused.add(isam_status);
        return false;
    }

    const LoadOptions &options_;
    int slot_;
    std::mt19937 random_;
    SharedCounters *counters_;
    ChangeLog log_;
    IsamFile file_{};
    std::vector<Live> live_;
    uint32_t next_number_ = 0;
    Bytes buffer_;
};

}  // namespace

void run_writer(const LoadOptions &options, int slot, uint32_t seed, SharedCounters *counters) {
    Writer(options, slot, seed, counters).run();
}

}  // namespace load
