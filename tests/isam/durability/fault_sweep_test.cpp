// SPDX-License-Identifier: MIT
// Fault sweep: a workload of opens, reads, every kind of write, flushes, closes and a
// reorganization runs once without faults to count its calls through the I/O seam and
// its block requests; then it runs again for every k with the k-th call (or the k-th
// block request) failing. Every step must report a status that it may report, nothing
// may leak (the sanitizer build checks), and the files left behind must open (after a
// reorganization where they are dirty) with every record whose write reported 0.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>

#include "../fault_sweep.h"
#include "durability_util.h"

namespace durable {
namespace {

struct Config {
    const char *name;
    uint16_t reclen;   // 0: records of variable length
    const char *base;  // "shm\\rows": the data file on another file system
};

// The values each record may have: those of its last write that reported 0, and those
// of any write that failed after it. An empty value stands for "absent".
class Model {
   public:
    void written(uint32_t id, const Bytes &value, bool completed) {
        auto it = allowed_.try_emplace(id, std::vector<Bytes>{Bytes{}}).first;  // new: absent
        if (completed) it->second.clear();
        it->second.push_back(value);
    }

    bool may_hold(const Bytes &record) const {
        auto it = allowed_.find(get32(record, 0));
        return it != allowed_.end() &&
               std::find(it->second.begin(), it->second.end(), record) != it->second.end();
    }

    // Checks that `records` is a state that the completed writes allow.
    testing::AssertionResult allows(const std::vector<Bytes> &records) const {
        std::map<uint32_t, bool> seen;
        for (const Bytes &r : records) {
            if (!may_hold(r)) return testing::AssertionFailure() << "record " << get32(r, 0);
            seen[get32(r, 0)] = true;
        }
        for (const auto &[id, values] : allowed_) {
            bool may_lack = std::find(values.begin(), values.end(), Bytes{}) != values.end();
            if (!seen[id] && !may_lack) return testing::AssertionFailure() << "lost " << id;
        }
        return testing::AssertionSuccess();
    }

   private:
    std::map<uint32_t, std::vector<Bytes>> allowed_;
};

// The descriptors this process has open.
int open_descriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// True when an open file holds a lock on the data file of `base`.
bool locked(const char *base) {
    std::string path = base;
    std::replace(path.begin(), path.end(), '\\', '/');
    int fd = ::open((path + ".dat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

uint16_t length_of(const Config &c, uint32_t id) {
    if (c.reclen) return c.reclen;
    return id == 2 ? 1500 : static_cast<uint16_t>(kMinRecord + id * 37 % 100);
}

// The workload. Steps whose preparing read failed are left out, as a caller that tests
// the status after each call would.
class Workload {
   public:
    Workload(const Config &c, Model *model) : c_(c), model_(model) {}

    void run() {
        isam_open(&f_, c_.base);
        if (step("open", {0, 1, 3}) != ISAM_OKAY) return;
        read("first under key 1", 1, ISAM_FIRST);
        read("next under key 1", 1, ISAM_NEXT);
        read("last under key 2", 2, ISAM_LAST);
        read("previous under key 2", 2, ISAM_PREV);
        insert(10);
        if (find(4)) remove();
        if (find(5)) update(5);
        if (find(6)) sync_and_read(6);
        isam_flush(&f_);
        step("flush", {0, 11});
        insert(11);
        if (find(5)) update(5);
        if (find(10)) remove();
        isam_close(&f_);
        step("close", {0, 11});
        isam_reorganize(c_.base);
        step("reorganize", {0, 1, 11});
        isam_open(&f_, c_.base);
        if (step("open again", {0, 1, 3, 12}) != ISAM_OKAY) return;
        read("first under key 0", 0, ISAM_FIRST);
        while (isam_status == ISAM_OKAY)
            read("next under key 0", 0, ISAM_NEXT, {0, 6, 11});
        isam_close(&f_);
        step("close again", {0, 11});
    }

    bool clean() const { return clean_; }

   private:
    uint16_t step(const char *what, std::initializer_list<uint16_t> allowed) {
        uint16_t status = isam_status;
        if (std::find(allowed.begin(), allowed.end(), status) == allowed.end()) {
            ADD_FAILURE() << what << " reported " << status;
        }
        clean_ = clean_ && (status == ISAM_OKAY || status == ISAM_END_OF_FILE);
        return status;
    }

    void access(int16_t key, int16_t mode) {
        isam_access(&f_, buf_.data(), static_cast<uint16_t>(buf_.size()), key, mode);
    }

    // A record read with status 0 is one that the writes so far allow.
    bool read(const char *what, int16_t key, int16_t mode,
              std::initializer_list<uint16_t> allowed = {0, 11}) {
        access(key, mode);
        if (step(what, allowed) != ISAM_OKAY) return false;
        Bytes got(buf_.begin(), buf_.begin() + isam_record_length(&f_, key));
        EXPECT_TRUE(model_->may_hold(got)) << what << " read record " << get32(got, 0);
        return true;
    }

    bool find(uint32_t id) {
        std::fill(buf_.begin(), buf_.end(), 0);
        put32(buf_, 0, id);
        return read("find", 0, ISAM_FIND, {0, 8, 11}) && get32(buf_, 0) == id;
    }

    Bytes record(uint32_t id) const { return make_record(id, versions_.at(id), length_of(c_, id)); }

    void insert(uint32_t id) {
        versions_[id] = 0;
        Bytes r = record(id);
        isam_access(&f_, r.data(), static_cast<uint16_t>(r.size()), 0, ISAM_INSERT);
        model_->written(id, r, step("insert", {0, 11}) == ISAM_OKAY);
    }

    // Deletes the record that the last find made current.
    void remove() {
        uint32_t id = get32(buf_, 0);
        access(0, ISAM_DELETE);
        model_->written(id, Bytes{}, step("delete", {0, 11}) == ISAM_OKAY);
    }

    void update(uint32_t id) {
        ++versions_[id];
        Bytes r = record(id);
        isam_access(&f_, r.data(), static_cast<uint16_t>(r.size()), 0, ISAM_UPDATE);
        model_->written(id, r, step("update", {0, 11}) == ISAM_OKAY);
    }

    // Sync under key 0, then the current record under key 1 is the same one.
    void sync_and_read(uint32_t id) {
        access(0, ISAM_SYNC);
        step("sync", {0});
        if (read("current under key 1 after sync", 1, ISAM_CURRENT)) {
            EXPECT_EQ(get32(buf_, 0), id);
        }
    }

    const Config &c_;
    Model *model_;
    IsamFile f_{};
    Bytes buf_ = Bytes(4096);
    std::map<uint32_t, uint32_t> versions_ = {{1, 0}, {2, 0}, {4, 0}, {5, 0}, {6, 0}};
    bool clean_ = true;
};

struct Counts {
    long runs = 0, records = 0;
};

class FaultSweepTest : public RecordFileTest, public testing::WithParamInterface<Config> {
   protected:
    void SetUp() override {
        RecordFileTest::SetUp();
        if (std::string(GetParam().base).starts_with("shm")) {
            other_ = link_other_file_system();
            if (other_.empty()) GTEST_SKIP() << "no second file system at /dev/shm";
        }
    }

    void TearDown() override {
        RecordFileTest::TearDown();
        if (!other_.empty()) fs::remove_all(other_);
    }

    // A fresh file of five records, one of them deleted, so that a free frame exists.
    Model prepare() {
        for (const auto &dir : {fs::path("."), other_}) {
            if (dir.empty()) continue;
            for (const auto &entry : fs::directory_iterator(dir)) {
                if (entry.path().filename() != "shm") fs::remove(entry.path());
            }
        }
        Model model;
        create_open(GetParam().base, GetParam().reclen);
        for (uint32_t id = 1; id <= 6; ++id) {
            Bytes r = make_record(id, 0, length_of(GetParam(), id));
            insert(r);
            model.written(id, r, true);
        }
        remove(make_record(3, 0, length_of(GetParam(), 3)));
        model.written(3, Bytes{}, true);
        EXPECT_EQ(isam_close(&f), ISAM_OKAY);
        return model;
    }

    // Runs the workload on a fresh file once without a fault and then once for every event
    // of `counter` it makes, that event failing; checks the files each run leaves. Returns
    // the events swept.
    long sweep(const FaultCounter &counter) {
        Model model;
        bool clean = false;
        return sweep_faults(
            counter, [&] { model = prepare(); },
            [&] {
                int before = open_descriptors();
                Workload w(GetParam(), &model);
                w.run();
                clean = w.clean();
                // Every handle is closed again: no failure may leave a descriptor behind,
                // and with it a lock that keeps other programs out.
                EXPECT_EQ(open_descriptors(), before);
                EXPECT_FALSE(locked(GetParam().base));
            },
            [&](long k, long) {
                EXPECT_TRUE(k != 0 || clean) << "a step failed without a fault";
                check_files(model);
            });
    }

    // The files left open (after a reorganization where they are dirty) with records that
    // the completed writes allow.
    void check_files(const Model &model) {
        EXPECT_TRUE(open_recovering(&f, GetParam().base));
        std::vector<Bytes> records;
        if (f.stream) {
            EXPECT_TRUE(scan_key(&f, 0, &records));
            EXPECT_TRUE(model.allows(records));
            EXPECT_TRUE(holds_exactly(&f, records));
            EXPECT_EQ(isam_close(&f), ISAM_OKAY);
        }
        ++counts_.runs;
        counts_.records += static_cast<long>(records.size());
    }

    void report(const char *what, long swept) {
        std::cout << "[ faults   ] " << GetParam().name << ": " << swept << " " << what
                  << " swept, " << counts_.runs << " runs, " << counts_.records
                  << " records checked\n";
        RecordProperty("swept", static_cast<int>(swept));
        RecordProperty("records_checked", static_cast<int>(counts_.records));
    }

    fs::path other_;
    Counts counts_;
};

TEST_P(FaultSweepTest, EverySeamCallFailsInTurn) {
    long swept = sweep(kSeamCalls);
    report("seam calls", swept);
}

TEST_P(FaultSweepTest, EveryBlockRequestFailsInTurn) {
    long swept = sweep(kBlockRequests);
    report("block requests", swept);
}

const Config kConfigs[] = {
    {"FixedLength", 24, "rows"},
    {"VariableLength", 0, "rows"},
    {"AcrossFileSystems", 0, "shm\\rows"},
};

void PrintTo(const Config &c, std::ostream *os) {
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Workloads, FaultSweepTest, testing::ValuesIn(kConfigs),
                         [](const testing::TestParamInfo<Config> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace durable
