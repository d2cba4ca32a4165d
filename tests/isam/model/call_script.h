// SPDX-License-Identifier: MIT
// Random call scripts for a record file: a scenario (keys, record lengths, maximum count)
// and one call after another, each chosen from a seeded generator and the model's state so
// that most calls are meaningful (deletes of the record just read, finds of stored keys)
// and the rest probe refusals (sizes 0 and 7, wrong keys, full and empty files).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "record_model.h"

namespace recmodel {

// A small deterministic generator (splitmix64), the same on every platform.
class Rng {
   public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t next();
    // Uniform in [0, n); n > 0.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    bool chance(uint32_t percent) { return below(100) < percent; }

   private:
    uint64_t state_;
};

constexpr uint16_t kBufferSize = 64;  // every record and key field fits

struct Scenario {
    FileDef def;
    std::string open_name;  // passed to isam_open: the base

    uint16_t key_end = 0;               // end of the furthest key field
    uint16_t min_len = 0, max_len = 0;  // lengths of the records inserted
};

enum class Call { kAccess, kFlush, kClose, kReopenClose, kOpen, kOpenOrCreate };

struct Step {
    Call call = Call::kAccess;
    int16_t mode = 0, key = 0;
    uint16_t size = 0;
    std::vector<std::pair<uint16_t, uint8_t>> patch;  // buffer bytes set before the call
};

Scenario make_scenario(Rng &rng, bool fixed_length);

// Chooses the calls of one script. Delete, sync and update mostly go through the key that
// read last, as a program does after it found the record it changes.
class ScriptWriter {
   public:
    ScriptWriter(Rng &rng, const Scenario &sc) : rng_(rng), sc_(sc) {}
    Step next(const RecordModel &model);

   private:
    int16_t any_key();
    int16_t reading_key();
    Step insert_step();
    Step read_step();
    Step find_step(const RecordModel &model);
    Step current_record_step(const RecordModel &model, int16_t mode);
    Step misuse_step();
    Step closed_step();

    Rng &rng_;
    const Scenario &sc_;
    int16_t last_read_key_ = 0;
};

std::string describe(const Scenario &sc);
std::string describe(const Step &step);

}  // namespace recmodel
