// SPDX-License-Identifier: MIT
// isamtool: the subcommands and what they share.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "isam/isam.h"

namespace isamtool {

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitProblems = 1;    // check found problems, or an operation failed
constexpr int kExitUnreadable = 2;  // the record file cannot be read
constexpr int kExitBusy = 75;       // another program holds the file: try again (EX_TEMPFAIL)
constexpr int kExitUsage = 64;      // bad arguments

struct CreateOptions {
    std::string base;
    unsigned reclen = 0, maxrec = 0;
    std::vector<std::string> keys;  // TYPE:OFFSET:LENGTH[:ATTR]
    bool replace = false;
    bool no_sync = false;  // --no-sync
};

struct LoadOptions {
    std::string base;
    bool replace = false;
    bool no_sync = false;                     // --no-sync
    std::optional<unsigned> maxrec, reclen;   // in place of what the dump says
    std::string database, table = "records";  // --from-sqlite: the table to load
    std::string layout, fields;               // --layout, --fields: CSV of one column per field
    std::vector<std::string> keys;            // --key: with --layout, the keys of a new file
};

struct ExportOptions {
    std::string base, database, table = "records";
    std::string layout, fields;  // --layout, --fields: one column per field
    std::optional<int> key;
    bool replace = false, append = false;
};

struct CsvOptions {
    bool hex = false;            // dump: the data column in hexadecimal rather than base64
    std::string layout, fields;  // --layout, --fields: one column per field
};

int run_info(const std::string &base, bool json);
int run_check(const std::string &base, bool json);
int run_dump_csv(const std::string &base, std::optional<int> key, const CsvOptions &options);
// Loads a CSV dump; `guessed`: load took it for CSV as it is not JSON.
int run_load_csv(const LoadOptions &options, std::istream &in, bool guessed = false);
int run_load_sqlite(const LoadOptions &options);
// CSV of one column per field of a layout (--layout FORMAT [--fields NAMES]).
int run_dump_fields(const std::string &base, std::optional<int> key, const CsvOptions &options);
int run_load_fields(const LoadOptions &options, std::istream &in);
int run_export(const ExportOptions &options);
int run_dump(const std::string &base, std::optional<int> key, bool salvage);
// Loads a JSON dump, or a CSV one (recognised by its first line) unless `json_only`.
int run_load(const LoadOptions &options, bool json_only);
int run_compact(const std::string &base, bool drop_journal, bool no_sync);
int run_create(const CreateOptions &options);

// The records of a whole record file, read-only, in file order or in key `key`'s order:
// `head` gets the header first, then `sink` each record with its offset. A damaged or dirty
// file is refused. Returns the exit code; a callback returning false ends it with
// kExitProblems (it has said why).
using HeaderSink = std::function<bool(const IsamFile &)>;
using RecordSink = std::function<bool(uint32_t offset, const std::vector<uint8_t> &data)>;
int read_records(const std::string &base, std::optional<int> key, const HeaderSink &head,
                 const RecordSink &sink);

// The flag of the library's calls that write for --no-sync: what they change is handed to
// the system and not forced onto the disk, which a power loss may then undo.
inline unsigned sync_flags(bool no_sync) {
    return no_sync ? ISAM_NO_SYNC : 0u;
}

// Prints "isamtool: " and the message to standard error; returns `code`.
int fail(int code, const std::string &message);
// The same for what the user should know of a run that goes on.
void note(const std::string &message);

}  // namespace isamtool
