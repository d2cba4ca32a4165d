// SPDX-License-Identifier: MIT
// Power loss: a workload of inserts, in-place updates, deletes, inserts into freed frames,
// flushes, closes, a reorganization and a creation over the file runs once under the power-loss
// simulator (see power_loss.h); then every state that a power loss after any of its changes could
// leave is opened through the public calls and judged against what the workload was told:
//  - never clean and wrong: a file that opens clean holds exactly the records of the last
//    flush, close or reorganization that reported 0 (a durable point) or of the one under
//    way at the crash (before the first: none);
//  - a dirty file is reorganized (refused only before the file's creation reported 0),
//    and then holds every record of the last durable point
//    that no change touched since, byte for byte, and each record updated in place since
//    whole, in one of its versions; records inserted or deleted since may be there in
//    one of their versions or not, never torn;
//  - once a durable point is complete, a state that keeps what it put on the disk opens
//    (clean or dirty): its data file is neither missing nor refused.
// A workload run with ISAM_NO_SYNC, which skips every sync, must break these rules: that
// shows that the simulator finds missing syncs.
// "Dirty" is what opening refuses with 12: a header marked dirty (a checkpoint cut off; the
// mark is set only while a checkpoint runs) or one that names a log with a record that no
// live writer holds (a writer that died between its checkpoints).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <unordered_map>

#include "durability_util.h"
#include "power_loss.h"

namespace durable {
namespace {

using power_loss::Crash;
using power_loss::Inode;
using power_loss::Recorder;
using power_loss::State;

// Random states drawn per crash point, besides the two extremes: fewer under the
// sanitizers, which make each check several times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kStatesPerCrash = 24;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t kStatesPerCrash = 24;
#else
constexpr size_t kStatesPerCrash = 80;
#endif
#else
constexpr size_t kStatesPerCrash = 80;
#endif

constexpr const char *kBase = "rows";
constexpr uint16_t kNone = 0xFFFF;  // a call not made

struct Config {
    const char *name;
    uint16_t reclen;  // 0: records of variable length
    uint32_t first;   // records inserted before the first flush
    uint64_t seed;
};

uint16_t length_of(const Config &c, uint32_t id) {
    if (c.reclen) return c.reclen;
    return static_cast<uint16_t>(kMinRecord + id * 397 % 1400);  // from 16 to 1415 bytes
}

using Records = std::map<uint32_t, Bytes>;

// --- what the workload was told ---

enum class Did { insert, update, remove };

// A change that reported 0, with the events it made: [begin, end).
struct Step {
    Did did;
    uint32_t id;
    Bytes value;  // the record inserted or written (empty for a delete)
    size_t begin, end;
};

// A flush, close or reorganization that reported 0, and the records it put on the disk.
struct DurablePoint {
    std::string what;
    size_t begin, end;
    Records records;
};

struct History {
    std::vector<Step> steps;
    std::vector<DurablePoint> points;
};

// Runs the workload, recording what each call reported. Every call must report 0; after
// the first that does not, nothing more runs.
class Workload {
   public:
    Workload(const Config &c, unsigned flags, const Recorder &recorder, History *history)
        : c_(c), flags_(flags), recorder_(recorder), history_(history) {}

    void run() {
        const uint32_t n = c_.first;
        create();
        open();
        for (uint32_t id = 1; id <= n; ++id)
            insert(id);
        durable("first flush", [&] { return isam_flush(&f_); });
        // In place, twice for one record; then deletes, and inserts into the freed frames.
        update(2);
        update(3);
        update(2);
        remove(4);
        remove(1);
        insert(n + 1);
        insert(n + 2);
        durable("second flush", [&] { return isam_flush(&f_); });
        update(5);
        remove(6);
        insert(n + 3);
        update(n + 1);
        durable("close", [&] { return isam_close(&f_); });
        durable("reorganization", [&] {
            if (flags_ == 0) {
                isam_reorganize(kBase);
            } else {
                isam_reorganize_at(AT_FDCWD, kBase, flags_);
            }
            return isam_status;
        });
        open();
        insert(n + 4);
        update(3);
        remove(2);
        durable("flush after reopening", [&] { return isam_flush(&f_); });
        update(n + 4);
        remove(n + 2);
        insert(n + 5);
        // A record updated and then deleted between two checkpoints.
        update(5);
        remove(5);
        durable("last close", [&] { return isam_close(&f_); });
        // A new, empty file in the place of this one.
        records_.clear();
        durable("replacement", [&] {
            IsamDef d = record_def(kBase, c_.reclen, 64);
            if (flags_ == 0) {
                isam_create(&d);
            } else {
                isam_create_at(AT_FDCWD, &d, flags_);
            }
            return isam_status;
        });
    }

    bool ok() const { return ok_; }

   private:
    // Runs `call` unless an earlier one failed, noting the events it made in [begin_,
    // end_); false unless it reports 0.
    template <typename Call>
    bool step(const char *what, uint32_t id, Call call) {
        if (!ok_) return false;
        begin_ = recorder_.now();
        call();
        end_ = recorder_.now();
        if (isam_status != ISAM_OKAY) {
            ADD_FAILURE() << what << " " << id << " reported " << isam_status;
            ok_ = false;
        }
        return ok_;
    }

    void create() {
        IsamDef d = record_def(kBase, c_.reclen, 64);
        step("create", 0, [&] {
            if (flags_ == 0) {
                isam_create(&d);
            } else {
                isam_create_at(AT_FDCWD, &d, flags_);
            }
        });
    }

    void open() {
        step("open", 0, [&] {
            if (flags_ == 0) {
                isam_open(&f_, kBase);
            } else {
                isam_open_at(&f_, AT_FDCWD, kBase, flags_);
            }
        });
    }

    Bytes record(uint32_t id) const { return make_record(id, versions_.at(id), length_of(c_, id)); }

    void change(Did did, uint32_t id, int16_t mode, const char *what) {
        if (did != Did::insert) {
            // The record becomes the current one under key 0.
            Bytes key(length_of(c_, id), 0);
            put32(key, 0, id);
            isam_access(&f_, key.data(), static_cast<uint16_t>(key.size()), 0, ISAM_FIND);
            if (ok_ && isam_status != ISAM_OKAY) {
                ADD_FAILURE() << "find " << id << " reported " << isam_status;
                ok_ = false;
            }
        }
        if (did == Did::insert) versions_[id] = 0;
        if (did == Did::update) ++versions_[id];
        Bytes value = did == Did::remove ? Bytes{} : record(id);
        Bytes buf = did == Did::remove ? record(id) : value;
        auto access = [&] {
            isam_access(&f_, buf.data(), static_cast<uint16_t>(buf.size()), 0, mode);
        };
        if (step(what, id, access)) {
            history_->steps.push_back({did, id, value, begin_, end_});
            if (did == Did::remove) {
                records_.erase(id);
            } else {
                records_[id] = value;
            }
        }
    }

    void insert(uint32_t id) { change(Did::insert, id, ISAM_INSERT, "insert"); }
    void update(uint32_t id) { change(Did::update, id, ISAM_UPDATE, "update"); }
    void remove(uint32_t id) { change(Did::remove, id, ISAM_DELETE, "delete"); }

    template <typename Call>
    void durable(const char *what, Call call) {
        if (step(what, 0, [&] { isam_status = call(); })) {
            history_->points.push_back({what, begin_, end_, records_});
        }
    }

    const Config &c_;
    unsigned flags_;
    const Recorder &recorder_;
    History *history_;
    IsamFile f_{};
    std::map<uint32_t, uint32_t> versions_;
    Records records_;
    bool ok_ = true;
    size_t begin_ = 0, end_ = 0;
};

// --- what a crash point allows ---

struct Expectation {
    const DurablePoint *last = nullptr;   // the last complete durable point
    const DurablePoint *under = nullptr;  // the one under way at the crash
    Records base;                         // the last one's records (none before it)
    // The records changed since the last durable point: every acknowledged version, and
    // the one in flight.
    std::map<uint32_t, std::vector<Bytes>> versions;
    std::set<uint32_t> updated;  // in place
    std::set<uint32_t> inserted_or_deleted;
};

Expectation expect(const History &h, size_t k) {
    Expectation x;
    for (const DurablePoint &p : h.points) {
        if (p.end <= k) x.last = &p;
        if (p.begin < k && k < p.end) x.under = &p;
    }
    if (x.last) x.base = x.last->records;
    size_t since = x.last ? x.last->end : 0;
    for (const Step &s : h.steps) {
        if (s.begin < since || s.begin >= k) continue;  // before the durable point, or not begun
        if (s.did == Did::update) {
            x.updated.insert(s.id);
        } else {
            x.inserted_or_deleted.insert(s.id);
        }
        if (s.did != Did::remove) x.versions[s.id].push_back(s.value);
    }
    return x;
}

// --- what a state holds ---

struct Outcome {
    uint16_t open = kNone;
    uint16_t reorganize = kNone, reopen = kNone;  // for a dirty file
    // The records after a clean open, or after the reorganization.
    std::vector<Bytes> records;
    // What is wrong with the open file itself: its keys, or records they list.
    std::string fault;
};

// Every record of the open file in the order of key 0; every key must list the same
// records in its order. A file that a power loss left may hold anything: no record is
// read beyond its length.
void read_records(IsamFile *f, Outcome *o) {
    std::ostringstream fault;
    std::vector<Bytes> listed;  // by key 0, sorted
    if (f->nkeys != 4) fault << "the file has " << f->nkeys << " keys";
    for (int16_t k = 0; k < f->nkeys && fault.str().empty(); ++k) {
        std::vector<Bytes> got;
        if (auto scanned = scan_key(f, k, &got); !scanned) {
            fault << scanned.message();
            break;
        }
        const IsamKey &key = f->keys[k];
        for (size_t i = 0; i < got.size() && fault.str().empty(); ++i) {
            if (got[i].size() < kMinRecord) {
                fault << "key " << k << " lists a record of " << got[i].size() << " bytes";
            } else if (i > 0 && compare_key(key.ktype, got[i - 1].data() + key.koffset,
                                            got[i].data() + key.koffset, key.klen) > 0) {
                fault << "key " << k << " out of order at " << i;
            }
        }
        if (k == 0) o->records = got;
        std::sort(got.begin(), got.end());
        if (k == 0) {
            listed = got;
        } else if (fault.str().empty() && got != listed) {
            fault << "key " << k << " lists other records than key 0";
        }
    }
    if (fault.str().empty() && isam_record_count(f) != o->records.size()) {
        fault << "the header counts " << isam_record_count(f) << " records";
    }
    o->fault = fault.str();
    if (!o->fault.empty()) o->records.clear();
    isam_close(f);
}

// Opens the record file of the folder through the public calls, reorganizing it where it
// is dirty.
Outcome inspect(const fs::path &dir) {
    Outcome o;
    int dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) {
        o.fault = "the state's folder does not open";
        return o;
    }
    IsamFile f{};
    isam_open_at(&f, dirfd, kBase, 0);
    o.open = isam_status;
    if (o.open == ISAM_OKAY) read_records(&f, &o);
    if (o.open == ISAM_FILE_DIRTY) {
        isam_reorganize_at(dirfd, kBase, 0);
        o.reorganize = isam_status;
        if (o.reorganize == ISAM_OKAY) {
            isam_open_at(&f, dirfd, kBase, 0);
            o.reopen = isam_status;
            if (o.reopen == ISAM_OKAY) read_records(&f, &o);
        }
    }
    ::close(dirfd);
    return o;
}

// --- judging ---

struct Counts {
    long built = 0, checked = 0;
    long clean = 0, dirty = 0, reorganized = 0, reorganize_refused = 0;
    long missing = 0, refused = 0;  // opening reported 1, 3
    long torn_inserts = 0;
    long c1 = 0, c2 = 0, c3 = 0, other = 0;  // violations: see judge

    long violations() const { return c1 + c2 + c3 + other; }
};

std::vector<Bytes> sorted(const Records &r) {
    std::vector<Bytes> v;
    for (const auto &[id, value] : r)
        v.push_back(value);
    std::sort(v.begin(), v.end());
    return v;
}

std::string ids(const std::vector<Bytes> &records) {
    std::ostringstream out;
    out << "{";
    for (size_t i = 0; i < records.size(); ++i) {
        out << (i ? " " : "");
        if (records[i].size() < 4) {
            out << "(" << records[i].size() << " bytes)";
        } else {
            out << get32(records[i], 0);
        }
    }
    return out.str() + "}";
}

// Whether the state keeps what durable point `synced` put on the disk: every name the
// folder's sync made durable leads to the same file, and no file of those has a torn
// sector.
bool keeps(const State &s, const std::map<std::string, Inode> &synced) {
    for (const auto &[name, inode] : synced) {
        auto it = s.names.find(name);
        if (it == s.names.end() || it->second != inode || s.torn.count(inode)) return false;
    }
    return true;
}

// The records of a reorganized dirty file against the last durable point and the changes
// since; returns what is wrong (empty: nothing), and counts the torn inserts.
std::string judge_reorganized(const Expectation &x, const std::vector<Bytes> &records, long *torn) {
    std::map<uint32_t, std::vector<const Bytes *>> got;
    for (const Bytes &r : records)
        got[get32(r, 0)].push_back(&r);
    auto is_version = [&](uint32_t id, const Bytes &r) {
        auto b = x.base.find(id);
        if (b != x.base.end() && b->second == r) return true;
        auto v = x.versions.find(id);
        return v != x.versions.end() &&
               std::find(v->second.begin(), v->second.end(), r) != v->second.end();
    };
    std::ostringstream wrong;
    for (const auto &[id, value] : x.base) {
        if (x.inserted_or_deleted.count(id)) continue;
        const auto &copies = got[id];
        if (copies.size() != 1) {
            wrong << "record " << id << " of the durable point has " << copies.size()
                  << " copies; ";
        } else if (!x.updated.count(id) && *copies[0] != value) {
            wrong << "record " << id << ", untouched since the durable point, differs; ";
        } else if (!is_version(id, *copies[0])) {
            wrong << "record " << id << ", updated in place, is torn; ";
        }
    }
    // An insert torn in its key field comes back under a key that was never written.
    std::set<size_t> inserted_lengths;
    for (const auto &[id, values] : x.versions) {
        if (!x.inserted_or_deleted.count(id)) continue;
        for (const Bytes &v : values)
            inserted_lengths.insert(v.size());
    }
    for (const auto &[id, copies] : got) {
        if (x.inserted_or_deleted.count(id)) {
            for (const Bytes *r : copies) {
                if (is_version(id, *r)) continue;
                ++*torn;
                wrong << "record " << id << ", inserted since, is torn; ";
            }
        } else if (!x.base.count(id)) {
            for (const Bytes *r : copies) {
                if (inserted_lengths.count(r->size())) {
                    ++*torn;
                    wrong << "an insert torn in its key field came back as record " << id << "; ";
                } else {
                    wrong << "record " << id << " was never written; ";
                }
            }
        }
    }
    return wrong.str();
}

class PowerLossTest : public TempDirTest {
   protected:
    // The runs work in a folder on a memory file system where there is one: the simulator
    // stands for the disk, and the syncs of the workload and of the thousands of checks
    // then cost nothing.
    void SetUp() override {
        TempDirTest::SetUp();
        char name[] = "/dev/shm/quelma_power_loss_XXXXXX";
        if (fs::is_directory("/dev/shm") && ::mkdtemp(name)) {
            memory_ = name;
            fs::current_path(memory_);
        }
    }

    void TearDown() override {
        if (!memory_.empty()) {
            fs::current_path(dir());
            fs::remove_all(memory_);
        }
        TempDirTest::TearDown();
    }

    // Runs the workload of `c` under the recorder, then judges every state of every
    // crash point.
    void simulate(const Config &c, unsigned flags) {
        Recorder recorder("keep");
        History history;
        Workload w(c, flags, recorder, &history);
        w.run();
        recorder.stop();
        events_ = recorder.events().size();
        if (!w.ok()) return;

        // On a disk every check waits for the syncs of its reorganization: fewer then.
        size_t random_states = memory_.empty() ? kStatesPerCrash / 4 : kStatesPerCrash;
        std::mt19937_64 rng(c.seed);
        std::unordered_map<uint64_t, Outcome> seen;
        std::map<size_t, std::map<std::string, Inode>> synced;  // by durable point's end
        recorder.crash_points([&](const Crash &crash) {
            size_t k = crash.point();
            synced[k] = crash.durable_names();
            Expectation x = expect(history, k);
            for (const State &s : power_loss::sample(crash, random_states + 2, rng)) {
                ++counts_.built;
                auto it = seen.find(s.digest());
                if (it == seen.end()) {
                    recorder.materialize(s, "state");
                    it = seen.emplace(s.digest(), inspect("state")).first;
                    ++counts_.checked;
                }
                std::string wrong;
                int kind = judge(x, s, it->second, synced, &wrong);
                if (kind && !example_kinds_.count(kind)) {
                    example_kinds_.insert(kind);
                    std::ostringstream e;
                    e << "C" << kind << " at crash point " << k << " (after "
                      << (k ? recorder.describe(k - 1) : "nothing") << "; next "
                      << recorder.describe(k) << ")"
                      << "\n    last durable point: "
                      << (x.last ? x.last->what + " " + ids(sorted(x.last->records)) : "none")
                      << (x.under ? ", under way: " + x.under->what : "")
                      << "\n    state: " << s.how << "\n    found: " << wrong;
                    examples_.push_back(e.str());
                }
            }
        });
    }

    // Judges one state; returns 0, or the rule it breaks (1, 2, 3; 4 for a status no call
    // may report) with `wrong` telling how.
    int judge(const Expectation &x, const State &s, const Outcome &o,
              const std::map<size_t, std::map<std::string, Inode>> &synced, std::string *wrong) {
        std::ostringstream what;
        switch (o.open) {
            case ISAM_OKAY: {
                ++counts_.clean;
                std::vector<Bytes> got = o.records;
                std::sort(got.begin(), got.end());
                bool allowed =
                    got == sorted(x.base) || (x.under && got == sorted(x.under->records));
                if (allowed && o.fault.empty()) return 0;
                ++counts_.c1;
                what << "opened clean with records " << ids(got) << " " << o.fault;
                *wrong = what.str();
                return 1;
            }
            case ISAM_FILE_DIRTY: {
                ++counts_.dirty;
                std::string bad;
                if (o.reorganize == ISAM_OKAY) ++counts_.reorganized;
                if (o.reorganize != ISAM_OKAY) {
                    // A file whose creation never reported 0 may be beyond rebuilding.
                    ++counts_.reorganize_refused;
                    if (!x.last) return 0;
                    what << "reorganization reported " << o.reorganize;
                } else if (o.reopen != ISAM_OKAY) {
                    what << "reorganized, then opening reported " << o.reopen;
                } else if (!o.fault.empty()) {
                    what << "reorganized, then " << o.fault;
                } else if (bad = judge_reorganized(x, o.records, &counts_.torn_inserts);
                           !bad.empty()) {
                    what << "reorganized to " << ids(o.records) << ": " << bad;
                } else {
                    return 0;
                }
                ++counts_.c2;
                *wrong = what.str();
                return 2;
            }
            case ISAM_FILE_NOT_FOUND:
            case ISAM_CANNOT_OPEN: {
                ++(o.open == ISAM_FILE_NOT_FOUND ? counts_.missing : counts_.refused);
                if (!x.last || !keeps(s, synced.at(x.last->end))) return 0;
                ++counts_.c3;
                what << "opening reported " << o.open << " after the " << x.last->what
                     << " reported 0";
                *wrong = what.str();
                return 3;
            }
            default:
                ++counts_.other;
                what << "opening reported " << o.open << " " << o.fault;
                *wrong = what.str();
                return 4;
        }
    }

    void report(const char *name) {
        std::cout << "[ power    ] " << name << ": " << events_ << " events, " << counts_.built
                  << " states built, " << counts_.checked << " checked, " << counts_.clean
                  << " opened clean, " << counts_.dirty << " dirty (" << counts_.reorganized
                  << " reorganized, " << counts_.reorganize_refused << " refused), "
                  << counts_.missing << " missing, " << counts_.refused << " refused, "
                  << counts_.torn_inserts << " torn inserts, " << counts_.violations()
                  << " violations (C1 " << counts_.c1 << ", C2 " << counts_.c2 << ", C3 "
                  << counts_.c3 << ", other " << counts_.other << ")\n";
        for (const std::string &e : examples_)
            std::cout << "  " << e << "\n";
        RecordProperty("states_built", static_cast<int>(counts_.built));
        RecordProperty("violations", static_cast<int>(counts_.violations()));
    }

    fs::path memory_;
    Counts counts_;
    size_t events_ = 0;
    std::vector<std::string> examples_;
    std::set<int> example_kinds_;
};

class PowerLossWorkloadTest : public PowerLossTest, public testing::WithParamInterface<Config> {};

TEST_P(PowerLossWorkloadTest, EveryStateKeepsWhatWasFlushed) {
    simulate(GetParam(), 0);
    report(GetParam().name);
    EXPECT_GT(counts_.built, 1000);
    EXPECT_EQ(counts_.violations(), 0);
}

const Config kConfigs[] = {
    // Records of 700 bytes: every frame spans a sector boundary.
    {"FixedLength", 700, 6, 1},
    // From 16 to 1415 bytes, so that an update's journal entry and its record cross
    // sectors unevenly and freed frames differ in size.
    {"VariableLength", 0, 8, 2},
    // Many small records: frames straddle sector boundaries now and then, the free list
    // holds several frames, and each key's entries fill more than a sector of the index.
    {"ManyRecords", 120, 40, 3},
    // Records so large that the frames appended before the first flush pass the room the
    // log leaves them: a checkpoint happens on its own between two inserts.
    {"AutomaticCheckpoint", 3000, 24, 4},
};

void PrintTo(const Config &c, std::ostream *os) {
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Workloads, PowerLossWorkloadTest, testing::ValuesIn(kConfigs),
                         [](const testing::TestParamInfo<Config> &info) {
                             return std::string(info.param.name);
                         });

// Without syncs a power loss can leave a file that opens clean and wrong, or loses records
// it had flushed: the simulator must find such a state. Every state still opens with a
// status that opening may report.
TEST_F(PowerLossTest, WithoutSyncsViolationsAreFound) {
    simulate(kConfigs[0], ISAM_NO_SYNC);
    report("FixedLength without syncs");
    EXPECT_GT(counts_.c1 + counts_.c2, 0);
    EXPECT_EQ(counts_.other, 0);
}

// The simulator itself, on changes made through the seam by hand: each sector of a write
// after the file's last sync holds the old bytes, the new ones, or new ones up to a tear
// and old ones after it; a truncation is kept or lost whole; the names keep a prefix of
// their changes; and a state's files keep the inodes they had.
TEST_F(PowerLossTest, SimulatorLeavesOnlyWhatAPowerLossMay) {
    namespace io = isam::io;
    const std::string o(1024, 'o'), n(1024, 'n'), m(100, 'm'), x(512, 'x'), b(100, 'b');
    const std::string durable_a = m + n.substr(100);  // as the sync leaves a
    write_file("a", Bytes(o.begin(), o.end()));
    struct stat st {};
    ASSERT_EQ(::stat("a", &st), 0);
    const Inode inode_a = st.st_ino;
    Recorder recorder("keep");
    io::Folder here;
    auto write = [](io::File *f, uint64_t at, const std::string &data) {
        io::Piece piece{data.data(), data.size()};
        ASSERT_TRUE(io::write_at(f, at, &piece, 1));
    };
    io::Owned a(io::open(here, "a", io::Mode::read_write));
    ASSERT_TRUE(a);
    write(a.get(), 0, n);
    write(a.get(), 0, m);  // over the start of n, before the sync
    ASSERT_TRUE(io::sync(a.get()));
    const size_t synced = recorder.now();
    write(a.get(), 256, x);  // the second half of sector 0 and the first of sector 1
    ASSERT_TRUE(io::truncate(a.get(), 700));
    const size_t truncated = recorder.now();
    io::Owned created(io::open(here, "b", io::Mode::create_new));
    ASSERT_TRUE(created);
    const size_t named_b = recorder.now();
    write(created.get(), 0, b);
    const size_t written_b = recorder.now();
    ASSERT_TRUE(io::rename(here, "b", "c"));
    const size_t renamed = recorder.now();
    ASSERT_TRUE(io::remove(here, "a"));
    recorder.stop();
    ASSERT_EQ(::stat("c", &st), 0);
    const Inode inode_b = st.st_ino;

    // `got` is `fresh` up to some point and `old` after it.
    auto torn_from = [](const std::string &got, const std::string &old, const std::string &fresh) {
        for (size_t t = 0; t <= fresh.size(); ++t) {
            if (got == fresh.substr(0, t) + old.substr(t)) return true;
        }
        return false;
    };
    auto a_allowed = [&](size_t k, const std::string &got) {
        if (k < synced) {
            // Before the sync: each byte old, or of either write.
            return got.size() == 1024 && got.find_first_not_of("onm") == std::string::npos &&
                   (k > 1 || got == o);
        }
        if (k == synced) return got == durable_a;
        if (got.size() != 1024 && !(k >= truncated && got.size() == 700)) return false;
        std::string tail = durable_a.substr(512, got.size() - 512);
        std::string fresh_tail =
            (x.substr(256) + durable_a.substr(768)).substr(0, got.size() - 512);
        return got.substr(0, 256) == durable_a.substr(0, 256) &&
               torn_from(got.substr(256, 256), durable_a.substr(256, 256), x.substr(0, 256)) &&
               torn_from(got.substr(512), tail, fresh_tail);
    };

    std::mt19937_64 rng(7);
    std::set<std::string> prefixes;
    std::set<size_t> lengths;
    long torn = 0;
    recorder.crash_points([&](const Crash &crash) {
        size_t k = crash.point();
        std::vector<State> states = power_loss::sample(crash, 300, rng);
        for (const State &s : states) {
            SCOPED_TRACE(testing::Message() << "crash point " << k << ", " << s.how);
            std::string names;
            for (const auto &[name, inode] : s.names) {
                names += name;
                EXPECT_EQ(inode, name == "a" ? inode_a : inode_b) << name;
            }
            std::set<std::string> allowed = {"a"};
            if (k > named_b - 1) allowed.insert("ab");
            if (k > renamed - 1) allowed.insert("ac");
            if (k > renamed) allowed.insert("c");
            EXPECT_TRUE(allowed.count(names)) << names;
            if (k == recorder.events().size()) prefixes.insert(names);
            if (s.names.count("a")) {
                const std::string &got = s.contents.at(inode_a);
                EXPECT_TRUE(a_allowed(k, got)) << "a holds " << got.size() << " bytes";
                if (k == recorder.events().size()) lengths.insert(got.size());
            }
            for (const char *name : {"b", "c"}) {
                if (!s.names.count(name)) continue;
                const std::string &got = s.contents.at(inode_b);
                if (k < written_b) {
                    EXPECT_EQ(got, "");
                } else {
                    EXPECT_TRUE(got.empty() || torn_from(got, std::string(100, '\0'), b));
                }
            }
            torn += !s.torn.empty();
        }
        if (k == 0 || k == recorder.events().size()) {
            // The extremes come out as the folder was and as it is, on the same inodes.
            const State &state = states[k == 0 ? 0 : 1];
            recorder.materialize(state, "state");
            const char *name = k == 0 ? "a" : "c";
            Bytes expected = k == 0 ? Bytes(o.begin(), o.end()) : Bytes(b.begin(), b.end());
            EXPECT_EQ(state.names.size(), 1u);
            EXPECT_EQ(read_file(fs::path("state") / name), expected);
            ASSERT_EQ(::stat((fs::path("state") / name).c_str(), &st), 0);
            EXPECT_EQ(st.st_ino, k == 0 ? inode_a : inode_b);
        }
    });
    // The random states reach every prefix of the names, both outcomes of the truncation,
    // and torn sectors.
    EXPECT_EQ(prefixes, (std::set<std::string>{"a", "ab", "ac", "c"}));
    EXPECT_EQ(lengths, (std::set<size_t>{700, 1024}));
    EXPECT_GT(torn, 0);
}

}  // namespace
}  // namespace durable
