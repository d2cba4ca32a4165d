// SPDX-License-Identifier: MIT
#include "call_script.h"

#include <algorithm>
#include <cstdio>

#include "key_order.h"

namespace recmodel {

uint64_t Rng::next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

namespace {

// Few distinct values, so that keys are often equal, differ only in letter case, end at a
// zero byte or have the top bit set.
uint8_t record_byte(Rng &rng) {
    static const uint8_t kAlphabet[] = {0x00, 0x01, 0x02, 'A', 'a', 'B', 'b', 0x7F, 0x80, 0xFF};
    return kAlphabet[rng.below(sizeof kAlphabet)];
}

KeyDef make_key(Rng &rng) {
    KeyDef d{};
    d.kattr = static_cast<uint16_t>(rng.next());
    d.ktype = static_cast<uint16_t>(rng.below(6));
    d.klen = static_cast<uint16_t>(d.ktype == kPage ? 6 + rng.below(2) : 1 + rng.below(4));
    d.koffset = static_cast<uint16_t>(rng.below(9));
    return d;
}

// Mostly the whole buffer; sometimes a size that may be too small for a record or a key.
uint16_t read_size(Rng &rng, const Scenario &sc) {
    if (rng.chance(75)) return kBufferSize;
    return static_cast<uint16_t>(rng.below(sc.max_len + 2u));
}

// Delete and sync: the size plays no part; 0 and 7 are what callers pass.
uint16_t any_size(Rng &rng) {
    static const uint16_t kSizes[] = {0, 7, 1, kBufferSize};
    return kSizes[rng.below(4)];
}

void mutate(Rng &rng, Step &s, uint32_t span, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        s.patch.emplace_back(static_cast<uint16_t>(rng.below(span)), record_byte(rng));
}

}  // namespace

int16_t ScriptWriter::any_key() {
    return static_cast<int16_t>(rng_.below(static_cast<uint32_t>(sc_.def.keys.size())));
}

int16_t ScriptWriter::reading_key() {
    return rng_.chance(65) ? last_read_key_ : any_key();
}

Step ScriptWriter::insert_step() {
    Step s{Call::kAccess, kInsert, any_key(), 0, {}};
    uint16_t len = static_cast<uint16_t>(sc_.min_len + rng_.below(sc_.max_len - sc_.min_len + 1u));
    for (uint16_t i = 0; i < len; ++i)
        s.patch.emplace_back(i, record_byte(rng_));
    s.size = rng_.chance(85) ? len : any_size(rng_);
    if (rng_.chance(5)) s.size = static_cast<uint16_t>(sc_.key_end - 1);
    return s;
}

Step ScriptWriter::read_step() {
    last_read_key_ = any_key();
    return Step{Call::kAccess,
                static_cast<int16_t>(rng_.below(5)),
                last_read_key_,
                read_size(rng_, sc_),
                {}};
}

// A find of a key that is stored (copied from a random entry), or of a random one.
Step ScriptWriter::find_step(const RecordModel &model) {
    last_read_key_ = any_key();
    Step s{Call::kAccess, kFind, last_read_key_, read_size(rng_, sc_), {}};
    const KeyState &k = model.key(static_cast<size_t>(s.key));
    bool stored = !k.entries.empty() && rng_.chance(70);
    const Bytes *key =
        stored ? &k.entries[rng_.below(static_cast<uint32_t>(k.entries.size()))].key : nullptr;
    for (uint16_t i = 0; i < k.def.klen; ++i) {
        uint8_t b = key ? (*key)[i] : record_byte(rng_);
        s.patch.emplace_back(static_cast<uint16_t>(k.def.koffset + i), b);
    }
    return s;
}

// Delete, sync and update act on the buffer as the last read left it, sometimes changed.
Step ScriptWriter::current_record_step(const RecordModel &model, int16_t mode) {
    Step s{Call::kAccess, mode, reading_key(), any_size(rng_), {}};
    if (mode == kUpdate) {
        uint16_t curlen = model.key(static_cast<size_t>(s.key)).curlen;
        if (rng_.chance(80)) s.size = curlen;
        mutate(rng_, s, std::max<uint32_t>(curlen, 1), rng_.below(4));
    } else if (rng_.chance(20)) {
        mutate(rng_, s, sc_.key_end, 1);
    }
    return s;
}

Step ScriptWriter::misuse_step() {
    static const int16_t kModes[] = {10, -1, 0x7FFF};
    static const int16_t kBadKeys[] = {-1, 10, 0x7FFF};
    Step s{Call::kAccess, static_cast<int16_t>(rng_.below(10)), any_key(), kBufferSize, {}};
    if (rng_.chance(50)) {
        int16_t nkeys = static_cast<int16_t>(sc_.def.keys.size());
        s.key = rng_.chance(50) ? nkeys : kBadKeys[rng_.below(3)];
    } else {
        s.mode = kModes[rng_.below(3)];
    }
    return s;
}

// Calls on a closed handle, or the opening.
Step ScriptWriter::closed_step() {
    if (rng_.chance(60)) return Step{Call::kOpen, 0, 0, 0, {}};
    if (rng_.chance(40)) return Step{Call::kOpenOrCreate, 0, 0, 0, {}};
    static const Call kCalls[] = {Call::kAccess, Call::kFlush, Call::kClose, Call::kReopenClose};
    return Step{
        kCalls[rng_.below(4)], static_cast<int16_t>(rng_.below(10)), any_key(), kBufferSize, {}};
}

Step ScriptWriter::next(const RecordModel &model) {
    if (!model.is_open()) return closed_step();
    // Saves truncate and rewrite the index file, the slow part of a script: few of them.
    uint32_t roll = rng_.below(100);
    if (roll < 23) return insert_step();
    if (roll < 49) return read_step();
    if (roll < 59) return find_step(model);
    if (roll < 70) return current_record_step(model, kDelete);
    if (roll < 78) return current_record_step(model, kSync);
    if (roll < 91) return current_record_step(model, kUpdate);
    if (roll < 94) return misuse_step();
    if (roll < 97) return Step{Call::kFlush, 0, 0, 0, {}};
    if (roll < 99) return Step{Call::kClose, 0, 0, 0, {}};
    return Step{Call::kReopenClose, 0, 0, 0, {}};
}

Scenario make_scenario(Rng &rng, bool fixed_length) {
    Scenario sc;
    // 17 characters fill the header's name field; a longer name is kept whole on disk.
    static const char *const kBases[] = {"model", "m", "record_file_17chr",
                                         "record_file_named_past_the_field"};
    sc.def.base = kBases[rng.below(4)];
    uint32_t nkeys = 1 + rng.below(4);
    for (uint32_t k = 0; k < nkeys; ++k) {
        sc.def.keys.push_back(make_key(rng));
        sc.key_end = std::max<uint16_t>(sc.key_end, static_cast<uint16_t>(sc.def.keys[k].end()));
    }
    sc.open_name = sc.def.base;
    // Mostly small, so that the file fills up; sometimes long arrays with many equal keys.
    sc.def.maxrec = static_cast<uint16_t>(rng.chance(80) ? 2 + rng.below(7) : 20 + rng.below(30));
    sc.min_len = sc.key_end;
    sc.max_len = static_cast<uint16_t>(sc.key_end + rng.below(12));
    if (fixed_length) {
        sc.def.reclen = sc.max_len;
        sc.min_len = sc.max_len;
    }
    return sc;
}

std::string describe(const Scenario &sc) {
    char line[96];
    std::snprintf(line, sizeof line, "reclen %u, maxrec %u, record lengths %u to %u\n",
                  sc.def.reclen, sc.def.maxrec, sc.min_len, sc.max_len);
    std::string text = "base " + sc.def.base + ", opened as " + sc.open_name + "\n" + line;
    for (size_t k = 0; k < sc.def.keys.size(); ++k) {
        const KeyDef &d = sc.def.keys[k];
        std::snprintf(line, sizeof line, "  key %zu: ktype %u, koffset %u, klen %u\n", k, d.ktype,
                      d.koffset, d.klen);
        text += line;
    }
    return text;
}

std::string describe(const Step &step) {
    static const char *const kModeNames[] = {"FIRST", "LAST",   "CURRENT", "PREV",   "NEXT",
                                             "FIND",  "INSERT", "DELETE",  "UPDATE", "SYNC"};
    static const char *const kCallNames[] = {"access",       "flush", "close",
                                             "reopen_close", "open",  "open_or_create"};
    std::string text = kCallNames[static_cast<int>(step.call)];
    if (step.call != Call::kAccess) return text;
    char part[64];
    uint16_t mode = static_cast<uint16_t>(step.mode);
    if (mode < 10) {
        std::snprintf(part, sizeof part, " %s", kModeNames[mode]);
    } else {
        std::snprintf(part, sizeof part, " mode %d", step.mode);
    }
    text += part;
    std::snprintf(part, sizeof part, " key %d size %u", step.key, step.size);
    text += part;
    if (!step.patch.empty()) text += " buf";
    for (auto [at, value] : step.patch) {
        std::snprintf(part, sizeof part, " [%u]=%02X", at, value);
        text += part;
    }
    return text;
}

}  // namespace recmodel
