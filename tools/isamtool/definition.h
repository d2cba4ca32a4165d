// The definition of a record file (record length, capacity, keys): parsed from the
// command line or a dump, written into dumps, and used to create files.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "isam/isam.h"

namespace isamtool {

using Json = nlohmann::ordered_json;

struct Definition {
    uint16_t reclen = 0, maxrec = 0;
    std::vector<IsamKeyDef> keys;
};

// TYPE:OFFSET:LENGTH[:ATTR]; TYPE is a compare type's name, numbers are decimal or 0x hex.
bool parse_key(const std::string &text, IsamKeyDef &key, std::string &why);

// The definition as a dump's first line holds it, and back.
Json definition_json(const IsamFile &header);
bool definition_from_json(const Json &j, Definition &def, std::string &why);

// What keeps a definition from making a file that opens; empty when it is sound.
std::vector<std::string> definition_problems(const Definition &def);

// Creates an empty record file, `base` as the user named it, `name` as the library reaches
// it. Refuses (message in `why`) to replace an existing data or index file unless `force`.
bool create_file(const std::string &base, const std::string &name, const Definition &def,
                 bool force, std::string &why);

// Creates record file `base` of `def` (never replacing one without `force`) and inserts the
// records in their order, after checking that every one fits. Returns the exit code.
int load_file(const std::string &base, bool force, const Definition &def,
              std::vector<std::vector<uint8_t>> &records);

// Returns the name by which the library (at most 17 characters) can reach `base`. A longer
// path is reached from its folder: this changes the current directory to that folder. ""
// when even the last part is too long, or the folder cannot be entered.
std::string enter_folder_for_library_name(const std::string &base, std::string &why);

}  // namespace isamtool
