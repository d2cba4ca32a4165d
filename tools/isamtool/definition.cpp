// SPDX-License-Identifier: MIT
#include "tools/isamtool/definition.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "isam/check/check.h"
#include "isam/create.h"
#include "platform/dos_name.h"
#include "tools/isamtool/waiting.h"

namespace isamtool {
bool parse_u16(const std::string &text, uint16_t &out) {
    // stoul accepts a minus sign and wraps the value round to a huge one, so signs are refused
    // first. Eight characters are too few to overflow it.
    if (text.empty() || text.size() > 8 || text[0] == '-' || text[0] == '+') return false;
    size_t used = 0;
    unsigned long v;
    // stoul throws on text that holds no number, such as "abc"; here that is an ordinary refusal.
    try {
        v = std::stoul(text, &used, 0);
    } catch (const std::exception &) {
        return false;
    }
    // `used` is where stoul stopped: "12x" gives 2 of 3 characters and is refused. 65535 passes
    // and 65536 does not. `out` is written only on success.
    if (used != text.size() || v > UINT16_MAX) return false;
    out = static_cast<uint16_t>(v);
    return true;
}

namespace {

bool json_u16(const Json &j, const char *name, uint16_t &out, std::string &why) {
    auto it = j.find(name);
    // Negative numbers, fractions and strings are not unsigned numbers to the JSON library. The
    // value is compared at 64 bits, since 65536 cut to 16 bits would pass as 0.
    if (it == j.end() || !it->is_number_unsigned() || it->get<uint64_t>() > UINT16_MAX) {
        why = std::string("\"") + name + "\" must be a number from 0 to 65535";
        return false;
    }
    out = static_cast<uint16_t>(it->get<uint64_t>());
    return true;
}

// "attr" may be left out and is then 0; "type", "offset" and "length" are required. On false `key`
// may be partly filled.
bool key_from_json(const Json &j, IsamKeyDef &key, std::string &why) {
    auto type = j.find("type");
    int t = type != j.end() && type->is_string() ? isam::check::type_of(*type) : -1;
    if (t < 0) {
        why = "a key's \"type\" must be one of signed, unsigned, none, nocase, bytes, page";
        return false;
    }
    key.ktype = static_cast<uint16_t>(t);
    key.kattr = 0;
    if (j.contains("attr") && !json_u16(j, "attr", key.kattr, why)) return false;
    return json_u16(j, "offset", key.koffset, why) && json_u16(j, "length", key.klen, why);
}

// The definition as the library takes it; `name` may be null.
IsamDef library_definition(const Definition &def, const char *name) {
    IsamDef d{};
    d.name = name;
    d.reclen = def.reclen;
    d.maxrec = def.maxrec;
    d.nkeys = static_cast<uint16_t>(def.keys.size());
    // Copies no more keys than the array has room for, while `nkeys` keeps the full count.
    // definition_problems therefore refuses a longer list before it calls this.
    for (size_t k = 0; k < def.keys.size() && k < ISAM_MAX_KEYS; ++k)
        d.keys[k] = def.keys[k];
    return d;
}

bool exists(const std::string &dos_name) {
    // With an error code the call does not throw: a path that cannot be looked up counts as
    // absent.
    std::error_code ec;
    return std::filesystem::exists(dos::host_path(dos_name.c_str()), ec);
}

}  // namespace

bool parse_key(const std::string &text, IsamKeyDef &key, std::string &why) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ':');)
        parts.push_back(part);
    // The prefix is set before the checks so that each message can be appended to it. It stays in
    // `why` on success too, so a caller that reuses `why` must clear it.
    why = "key \"" + text + "\": ";
    // getline yields no empty part after a final colon: "bytes:0:4:" splits into three parts like
    // "bytes:0:4", so the last character is tested too. Empty text has no parts and is refused
    // before back() is reached.
    if (parts.size() < 3 || parts.size() > 4 || text.back() == ':') {
        why += "expected TYPE:OFFSET:LENGTH[:ATTR]";
        return false;
    }
    int type = isam::check::type_of(parts[0]);
    if (type < 0) {
        why += "unknown type \"" + parts[0] + "\" (signed, unsigned, none, nocase, bytes, page)";
        return false;
    }
    key.ktype = static_cast<uint16_t>(type);
    key.kattr = 0;
    if (!parse_u16(parts[1], key.koffset) || !parse_u16(parts[2], key.klen) ||
        (parts.size() == 4 && !parse_u16(parts[3], key.kattr))) {
        why += "OFFSET, LENGTH and ATTR must be numbers from 0 to 65535";
        return false;
    }
    return true;
}

Json definition_json(const IsamFile &h) {
    Json keys = Json::array();
    // `nkeys` comes from the file's header, so it is held to the slots that the array has.
    for (int k = 0; k < std::min<int>(h.nkeys, ISAM_MAX_KEYS); ++k) {
        const IsamKey &key = h.keys[k];
        const char *name = isam::check::type_name(key.ktype);
        keys.push_back({{"type", name ? Json(name) : Json(key.ktype)},
                        {"offset", key.koffset},
                        {"length", key.klen},
                        {"attr", key.kattr}});
    }
    return {{"reclen", h.reclen}, {"maxrec", h.maxrec}, {"keys", keys}};
}

// Members other than "reclen", "maxrec" and "keys" are ignored, so the "nrec" and "order" that
// print_definition adds do no harm. On false `def` may be partly changed.
bool definition_from_json(const Json &j, Definition &def, std::string &why) {
    if (!j.is_object()) {
        why = "the first line must be the file's definition, a JSON object";
        return false;
    }
    if (!json_u16(j, "reclen", def.reclen, why) || !json_u16(j, "maxrec", def.maxrec, why)) {
        return false;
    }
    auto keys = j.find("keys");
    if (keys == j.end() || !keys->is_array() || keys->size() > ISAM_MAX_KEYS) {
        why = "\"keys\" must be a list of at most 10 keys";
        return false;
    }
    def.keys.clear();
    for (const Json &k : *keys) {
        IsamKeyDef key{};
        if (!k.is_object()) {
            // The number is the count of keys already taken, so the first key is key 0.
            why = "key " + std::to_string(def.keys.size()) + " of \"keys\" must be a JSON object";
            return false;
        }
        if (!key_from_json(k, key, why)) return false;
        def.keys.push_back(key);
    }
    return true;
}

std::vector<std::string> definition_problems(const Definition &def) {
    if (def.keys.size() > ISAM_MAX_KEYS) return {"more than 10 keys"};
    return isam::check::definition_problems(library_definition(def, nullptr));
}

std::string failure_reason(const Place &place, const IsamFile *f) {
    if (isam_busy()) return "in use by another program" + wait_advice();
    // The first call has no buffer and serves only to learn the length; the second fills the
    // string, with one more byte for the terminator. Both read `isam_status`, so this must run
    // before another library call changes it.
    std::string text(isam_reason(f, place.at(), place.name.c_str(), isam_status, nullptr, 0), ' ');
    isam_reason(f, place.at(), place.name.c_str(), isam_status, text.data(), text.size() + 1);
    return text;
}

int failure_code() {
    return isam_busy() ? kExitBusy : kExitProblems;
}

Place::~Place() {
    if (dirfd >= 0) close(dirfd);
}

bool locate(const std::string &base, Place &place, std::string &why) {
    // Either slash ends the folder part, as in DOS and host paths. A base that ends in one has no
    // last part and is refused.
    size_t slash = base.find_last_of("/\\");
    std::string last = slash == std::string::npos ? base : base.substr(slash + 1);
    if (last.empty()) {
        why = base + ": names a folder, not a record file";
        return false;
    }
    // A short name, or one without a folder, is reached as it stands, DOS folders too; a longer
    // path through its folder, so that a compaction writes isam.tmp beside the file.
    if (slash == std::string::npos || base.size() <= ISAM_NAME_MAX) {
        place.name = base;
        return true;
    }
    // The slash is kept in the folder part, so that a file directly under the root gets "/" and
    // not an empty path.
    place.folder = dos::host_path(base.substr(0, slash + 1).c_str());
    // O_PATH gives a descriptor that serves only as the starting point of relative calls, so the
    // folder need not be readable. `place` owns it and closes it when destroyed.
    place.dirfd = open(place.folder.c_str(), O_DIRECTORY | O_PATH | O_CLOEXEC);
    if (place.dirfd < 0) {
        why = "cannot open the folder " + place.folder + ": " + std::strerror(errno);
        return false;
    }
    place.name = last;
    return true;
}

int create_file(const std::string &base, const Place &place, const Definition &def, bool replace,
                bool no_sync, std::string &why) {
    // Either file alone is enough to refuse, so a leftover index without its data file is not
    // overwritten either.
    if (!replace && (exists(base + ".dat") || exists(base + ".idx"))) {
        why = base + " exists; use --replace to replace it";
        return kExitProblems;
    }
    // `d` holds a pointer into `place.name`, so `place` must stay unchanged until the file is
    // made.
    IsamDef d = library_definition(def, place.name.c_str());
    if (!replace) {
        // Made whole at its name or not at all: a file that another program makes between
        // the look above and this is never replaced.
        switch (isam::create_new(&d, place.at(), no_sync ? ISAM_NO_SYNC : 0u)) {
            case isam::Created::made:
                return kExitOk;
            case isam::Created::exists:
                why = base + " exists; use --replace to replace it";
                return kExitProblems;
            case isam::Created::no_links:
            case isam::Created::failed:
                break;
        }
        why = "cannot create " + base + ": " + isam_message(ISAM_UNSPECIFIED);
        return kExitProblems;
    }
    // Reached only with --replace. This call reports through `isam_status`, so a file in use gives
    // kExitBusy here by way of failure_code.
    isam_create_at(place.at(), &d, wait_flags() | sync_flags(no_sync));
    if (isam_status != ISAM_OKAY) {
        why = "cannot create " + base + ": " + failure_reason(place);
        return failure_code();
    }
    return kExitOk;
}

}  // namespace isamtool
