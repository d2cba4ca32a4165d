// SPDX-License-Identifier: MIT
// The definition of a record file (record length, capacity, keys): parsed from the
// command line or a dump, written into dumps, and used to create files.
#pragma once

#include <fcntl.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "isam/isam.h"
#include "tools/isamtool/tool.h"

namespace isamtool {

using Json = nlohmann::ordered_json;

struct Definition {
    uint16_t reclen = 0, maxrec = 0;
    std::vector<IsamKeyDef> keys;
};

// A 16-bit number, decimal or 0x hex, nothing else.
bool parse_u16(const std::string &text, uint16_t &out);

// TYPE:OFFSET:LENGTH[:ATTR]; TYPE is a compare type's name, numbers are decimal or 0x hex.
bool parse_key(const std::string &text, IsamKeyDef &key, std::string &why);

// The definition as a dump's first line holds it, and back.
Json definition_json(const IsamFile &header);
bool definition_from_json(const Json &j, Definition &def, std::string &why);

// What keeps a definition from making a file that opens; empty when it is sound.
std::vector<std::string> definition_problems(const Definition &def);

// Where the library's calls relative to a folder reach a record file: a name of at most 17
// characters, or one without a folder, as it stands (DOS folders included); a longer path
// through its folder.
struct Place {
    int dirfd = -1;      // the folder, or -1 for the current one
    std::string folder;  // its host path, when not the current one
    std::string name;    // the name relative to it
    int at() const { return dirfd >= 0 ? dirfd : AT_FDCWD; }
    std::string folder_text() const { return folder.empty() ? "the current folder" : folder; }

    Place() = default;
    Place(const Place &) = delete;
    Place &operator=(const Place &) = delete;
    ~Place();
};

// Why the library's last call on `place` (through handle `f`, when it took one) failed:
// "in use by another program" with the advice to wait, or what isam_reason finds.
std::string failure_reason(const Place &place, const IsamFile *f = nullptr);
// The exit code of that failure: kExitBusy when the file was in use, else kExitProblems.
int failure_code();

// Finds the place of `base` without changing the current folder. False, with the reason
// in `why`, when its last part is too long for the library or the folder cannot be opened.
bool locate(const std::string &base, Place &place, std::string &why);

// Creates an empty record file, `base` as the user named it, at `place`. Refuses (message
// in `why`) to replace an existing data or index file unless `replace`. The new file is on
// the disk when it returns kExitOk, unless `no_sync`; otherwise the exit code of the failure.
int create_file(const std::string &base, const Place &place, const Definition &def, bool replace,
                bool no_sync, std::string &why);

// Inserts the records into the open file `f` at `place`, in their order; returns the exit
// code, the reason in `why`.
int insert_all(IsamFile &f, const Place &place, std::vector<std::vector<uint8_t>> &records,
               std::string &why);

// Creates record file `options.base` of `def`, with --maxrec and --reclen in place of what
// `def` says (never replacing a file without --replace), and inserts the records in their
// order, after checking that every one fits. Returns the exit code.
int load_file(const LoadOptions &options, Definition def,
              std::vector<std::vector<uint8_t>> &records);

}  // namespace isamtool
