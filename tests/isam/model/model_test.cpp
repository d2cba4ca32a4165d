// SPDX-License-Identifier: MIT
// The library against an independent model of the record file behaviour: random call
// scripts drive both, and after every call they must agree on the status, every byte of
// the caller's buffer, the handle's counts and positions; and wherever the file is clean
// (after a creation, a flush, a close, and after every call while no change is pending)
// on every byte of the data file and the index file, with no journal beside them. Between
// two checkpoints a changed file's bytes are the library's own (its header names the log
// past the data; the dirty mark is set only while a checkpoint runs): other handles read
// the last checkpoint's state, and reorganization replays the log after a writer died.
//
// A mismatch prints the seed and the script up to the failing call. To replay one script
// alone: QUELMA_MODEL_SEED=<seed>. To run more scripts: QUELMA_MODEL_SCRIPTS=<count>.
#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

#include "../isam_test_util.h"
#include "call_script.h"

namespace isamtest {
namespace {

using recmodel::Call;
using recmodel::RecordModel;
using recmodel::Scenario;
using recmodel::Step;

constexpr int kSteps = 160;
constexpr int kDefaultScripts = QUELMA_MODEL_DEFAULT_SCRIPTS;  // per kind of file

IsamDef library_def(const Scenario &sc) {
    IsamDef d{};
    d.name = sc.def.base.c_str();
    d.reclen = sc.def.reclen;
    d.maxrec = sc.def.maxrec;
    d.nkeys = static_cast<uint16_t>(sc.def.keys.size());
    for (size_t k = 0; k < sc.def.keys.size(); ++k) {
        const recmodel::KeyDef &m = sc.def.keys[k];
        d.keys[k] = {m.kattr, m.ktype, m.koffset, m.klen};
    }
    return d;
}

// Mode and status of one call, to show that the scripts reach the interesting outcomes.
using Outcome = std::pair<int, int>;

class Runner {
   public:
    Runner(uint64_t seed, bool fixed_length)
        : rng_(seed),
          sc_(recmodel::make_scenario(rng_, fixed_length)),
          writer_(rng_, sc_),
          model_(sc_.def) {}

    ~Runner() {
        if (lib_.stream) isam_close(&lib_);
    }

    // Runs the whole script; returns the first disagreement, or "" when there is none. The
    // file is made by isam_create (over an earlier script's file of that name) and opened,
    // or made by isam_open_or_create where there is none.
    std::string run(std::set<Outcome> &seen) {
        Step first{rng_.chance(50) ? Call::kOpen : Call::kOpenOrCreate, 0, 0, 0, {}};
        if (first.call == Call::kOpenOrCreate) {
            for (const char *ext : {".dat", ".idx", ".jnl"})
                fs::remove(sc_.def.base + ext);
        } else {
            IsamDef def = library_def(sc_);
            isam_create(&def);
            if (isam_status != ISAM_OKAY) return "creation failed";
            if (std::string diff = compare_files(); !diff.empty()) return "created: " + diff;
        }
        for (int i = 0; i < kSteps; ++i) {
            Step step = i == 0 ? first : writer_.next(model_);
            script_.push_back(step);
            int size_kind = step.size == 0 || step.size == 7 ? step.size : -1;
            if (std::string diff = perform(step); !diff.empty()) return diff;
            if (step.call == Call::kAccess && model_.is_open()) {
                seen.insert({step.mode, isam_status});
                if (step.mode == ISAM_DELETE || step.mode == ISAM_SYNC) {
                    seen.insert({step.mode * 100 + size_kind, isam_status});
                }
            }
        }
        return "";
    }

    std::string script() const {
        std::ostringstream out;
        out << recmodel::describe(sc_);
        if (!script_.empty() && script_[0].call == Call::kOpen) out << "  isam_create\n";
        for (size_t i = 0; i < script_.size(); ++i)
            out << "  " << i << ": " << recmodel::describe(script_[i]) << "\n";
        return out.str();
    }

   private:
    std::string perform(const Step &step) {
        for (auto [at, value] : step.patch)
            buf_.at(at) = value;
        Bytes lib_buf = buf_;
        int lib_result = call_library(step, lib_buf);
        uint16_t lib_status = isam_status;
        int model_result = call_model(step, buf_);
        std::ostringstream diff;
        if (lib_status != model_.status()) {
            diff << "status " << lib_status << ", model " << model_.status();
        } else if (lib_result != model_result) {
            diff << "result " << lib_result << ", model " << model_result;
        } else if (lib_buf != buf_) {
            diff << "buffer differs at byte " << first_difference(lib_buf, buf_);
        } else {
            std::string handle = compare_handle();
            diff << (handle.empty() ? compare_files() : handle);
        }
        return diff.str();
    }

    int call_library(const Step &step, Bytes &buf) {
        switch (step.call) {
            case Call::kAccess:
                isam_access(&lib_, buf.data(), step.size, step.key, step.mode);
                return -1;
            case Call::kFlush:
                return isam_flush(&lib_);
            case Call::kClose:
                return isam_close(&lib_);
            case Call::kReopenClose:
                return isam_reopen_close(&lib_);
            case Call::kOpen:
                isam_open(&lib_, sc_.open_name.c_str());
                return -1;
            case Call::kOpenOrCreate: {
                IsamDef def = library_def(sc_);
                isam_open_or_create(&lib_, &def);
                return -1;
            }
        }
        return -1;
    }

    int call_model(const Step &step, Bytes &buf) {
        switch (step.call) {
            case Call::kAccess:
                model_.access(buf, step.size, step.key, step.mode);
                return -1;
            case Call::kFlush:
                return model_.flush();
            case Call::kClose:
                return model_.close();
            case Call::kReopenClose:
                return model_.reopen_close();
            case Call::kOpen:
            case Call::kOpenOrCreate:  // the model's file always exists: made at construction
                model_.open();
                return -1;
        }
        return -1;
    }

    std::string compare_handle() const {
        if (!model_.is_open()) return lib_.stream ? "library handle still open" : "";
        std::ostringstream diff;
        auto field = [&](const char *name, uint32_t lib, uint32_t model) {
            if (lib != model && diff.tellp() == 0) {
                diff << name << " " << lib << ", model " << model;
            }
        };
        field("nrec", lib_.nrec, model_.nrec());
        field("record count", isam_record_count(&lib_), model_.nrec());
        field("record max", isam_record_max(&lib_), model_.maxrec());
        field("dirty", lib_.dirty, model_.dirty());
        field("freehead", lib_.freehead, model_.freehead());
        field("eod", lib_.eod, model_.eod());
        for (size_t k = 0; k < model_.nkeys(); ++k) {
            field(("pos of key " + std::to_string(k)).c_str(), lib_.keys[k].pos, model_.key(k).pos);
            field(("curlen of key " + std::to_string(k)).c_str(), lib_.keys[k].curlen,
                  model_.key(k).curlen);
        }
        for (int16_t k = -1; k <= ISAM_MAX_KEYS; ++k) {
            field(("record length of key " + std::to_string(k)).c_str(),
                  isam_record_length(&lib_, k), model_.record_length(k));
        }
        return diff.str();
    }

    std::string compare_files() const {
        std::string base = sc_.def.base;
        if (model_.is_open() && model_.dirty()) return "";
        Bytes dat = read_file(base + ".dat"), idx = read_file(base + ".idx");
        if (dat != model_.data_file()) {
            return "data file differs at byte " + first_difference(dat, model_.data_file());
        }
        if (idx != model_.index_file()) {
            return "index file differs at byte " + first_difference(idx, model_.index_file());
        }
        if (fs::exists(base + ".jnl")) return "a journal file beside the data file";
        return "";
    }

    static std::string first_difference(const Bytes &lib, const Bytes &model) {
        size_t i = 0;
        while (i < lib.size() && i < model.size() && lib[i] == model[i])
            ++i;
        std::ostringstream out;
        out << i << " (library " << lib.size() << " bytes";
        if (i < lib.size()) out << ", " << int{lib[i]};
        out << "; model " << model.size() << " bytes";
        if (i < model.size()) out << ", " << int{model[i]};
        out << ")";
        return out.str();
    }

    recmodel::Rng rng_;
    Scenario sc_;
    recmodel::ScriptWriter writer_;
    RecordModel model_;
    IsamFile lib_{};
    Bytes buf_ = Bytes(recmodel::kBufferSize, 0);
    std::vector<Step> script_;
};

uint64_t env_number(const char *name, uint64_t fallback) {
    const char *text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

class ModelTest : public TempDirTest, public ::testing::WithParamInterface<bool> {};

// Outcomes that every run must reach, so that a weakened generator cannot pass unseen:
// delete and sync with sizes 0 and 7 succeed (mode × 100 + size), a full file, a record
// longer than the buffer, keys that differ, a failed find, and both update refusals.
const Outcome kMustReach[] = {
    {ISAM_DELETE * 100 + 0, ISAM_OKAY}, {ISAM_DELETE * 100 + 7, ISAM_OKAY},
    {ISAM_SYNC * 100 + 0, ISAM_OKAY},   {ISAM_SYNC * 100 + 7, ISAM_OKAY},
    {ISAM_INSERT, ISAM_FILE_FULL},      {ISAM_NEXT, ISAM_RECORD_TOO_LONG},
    {ISAM_DELETE, ISAM_KEYS_DIFFER},    {ISAM_FIND, ISAM_RECORD_NOT_FOUND},
    {ISAM_UPDATE, ISAM_OKAY},           {ISAM_UPDATE, ISAM_SIZE_DIFFERS},
    {ISAM_FIRST, ISAM_FILE_EMPTY},      {ISAM_PREV, ISAM_END_OF_FILE},
};

TEST_P(ModelTest, LibraryAndModelAgreeOnRandomScripts) {
    bool fixed_length = GetParam();
    uint64_t only = env_number("QUELMA_MODEL_SEED", 0);
    uint64_t scripts = only ? 1 : env_number("QUELMA_MODEL_SCRIPTS", kDefaultScripts);
    std::set<Outcome> seen;
    for (uint64_t i = 0; i < scripts; ++i) {
        uint64_t seed = only ? only : (fixed_length ? 1000000 : 2000000) + i;
        Runner runner(seed, fixed_length);
        std::string diff = runner.run(seen);
        if (!diff.empty()) {
            ADD_FAILURE() << "seed " << seed << ": " << diff << "\n" << runner.script();
            return;
        }
    }
    if (only) return;
    for (const Outcome &o : kMustReach) {
        if (fixed_length && o.second == ISAM_RECORD_TOO_LONG) continue;  // size is reclen
        EXPECT_TRUE(seen.count(o)) << o.first << " -> " << o.second;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ModelTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Fixed" : "Variable"; });

}  // namespace
}  // namespace isamtest
