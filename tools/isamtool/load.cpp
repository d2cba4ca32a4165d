// SPDX-License-Identifier: MIT
// isamtool load: a new record file from a dump on standard input, records inserted in the
// dump's order. The whole dump is read and checked before any file is touched.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "isam/isam.h"
#include "tools/isamtool/base64.h"
#include "tools/isamtool/definition.h"
#include "tools/isamtool/tool.h"
#include "tools/isamtool/waiting.h"

namespace isamtool {
namespace {

using Record = std::vector<uint8_t>;

bool parse_record(const Json &j, Record &out, std::string &why) {
    // A value that is no object gets the end iterator, so it fails with the same message as a
    // missing "data".
    auto data = j.is_object() ? j.find("data") : j.end();
    std::optional<Record> bytes;
    // The order matters: the iterator is tested before it is read, and the type before the value
    // is decoded.
    if (data == j.end() || !data->is_string() || !(bytes = base64_decode(*data))) {
        why = "a record needs \"data\", its bytes in base64";
        return false;
    }
    auto length = j.find("length");
    // "length" is optional, but when present it must be an unsigned integer equal to the decoded
    // size, not to the size of the base64 text.
    if (length != j.end() && (!length->is_number_unsigned() || *length != bytes->size())) {
        why = "\"length\" differs from the length of \"data\"";
        return false;
    }
    out = std::move(*bytes);
    return true;
}

// Reads the definition line and every record line; empty lines are skipped.
bool read_dump(std::istream &in, Definition &def, std::vector<Record> &records, std::string &why) {
    std::string text;
    bool have_definition = false;
    for (unsigned long line = 1; std::getline(in, text); ++line) {
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        // With exceptions turned off, bad input comes back as a discarded value, which is tested
        // below.
        Json j = Json::parse(text, nullptr, false);
        Record r;
        bool ok = !j.is_discarded();
        if (!ok) why = "not JSON";
        // The first line that is not blank must be the definition, and each later one is a record.
        if (ok && !have_definition)
            ok = definition_from_json(j, def, why);
        else if (ok)
            ok = parse_record(j, r, why);
        if (!ok) {
            // Blank lines are counted too, so the number matches the line in the dump.
            why = "dump line " + std::to_string(line) + ": " + why;
            return false;
        }
        // The flag is set only after this test, so the empty record made on the definition's line
        // is not stored.
        if (have_definition) records.push_back(std::move(r));
        have_definition = true;
    }
    if (!have_definition) why = "the dump is empty";
    return have_definition;
}

}  // namespace

// Stops at the first failure and leaves the earlier records in the file. The file stays open
// either way, and closing it is up to the caller. The result of each insert is read from
// isam_status before anything else is called.
int insert_all(IsamFile &f, const Place &place, std::vector<Record> &records, std::string &why) {
    for (size_t i = 0; i < records.size(); ++i) {
        Record &r = records[i];
        isam_access(&f, r.data(), static_cast<uint16_t>(r.size()), 0, ISAM_INSERT);
        if (isam_status != ISAM_OKAY) {
            why = "record " + std::to_string(i + 1) + " (of " + std::to_string(r.size()) +
                  " bytes): " + failure_reason(place, &f);
            return failure_code();
        }
    }
    return kExitOk;
}

namespace {

// Every record must suit the definition, so that no file is touched for a dump that
// cannot be loaded whole.
bool records_fit(const Definition &def, const std::vector<Record> &records, std::string &why) {
    // This runs on the definition after any override, so a smaller maxrec from the options can
    // refuse a dump that its own definition would allow.
    if (records.size() > def.maxrec) {
        why = std::to_string(records.size()) + " records, but maxrec is " +
              std::to_string(def.maxrec);
        return false;
    }
    if (def.keys.empty() && !records.empty()) {
        why = "a record file without keys cannot hold records";
        return false;
    }
    // The end of the key that reaches furthest. Keys at offset 2 with length 6 and at offset 10
    // with length 4 give 14, so a record of 13 bytes is refused.
    uint32_t key_end = 0;
    for (const IsamKeyDef &k : def.keys)
        key_end = std::max<uint32_t>(key_end, uint32_t{k.koffset} + k.klen);
    for (size_t i = 0; i < records.size(); ++i) {
        size_t n = records[i].size();
        std::string record =
            "record " + std::to_string(i + 1) + " has " + std::to_string(n) + " bytes";
        // A reclen of 0 allows varying lengths, so only the key and limit tests apply then.
        if (def.reclen != 0 && n != def.reclen) {
            why = record + ", but reclen is " + std::to_string(def.reclen);
        } else if (n < key_end) {
            why = record + ", too few for its keys (" + std::to_string(key_end) + ")";
        } else if (n >= ISAM_RECORD_LIMIT) {
            why =
                record + ", but a record must be shorter than " + std::to_string(ISAM_RECORD_LIMIT);
        }
        // A filled reason is the sign of failure here, so why must be empty when this function is
        // called.
        if (!why.empty()) return false;
    }
    return true;
}

}  // namespace

// Standard input is buffered whole because its first line decides the format, and the chosen
// reader then needs the dump from its start. Taking the text with str() does not move the stream's
// read position.
int run_load(const LoadOptions &options, bool json_only) {
    std::stringstream in;
    in << std::cin.rdbuf();
    // A JSON dump's first line is JSON, an object that opens like no CSV row: a first line
    // that is not JSON at all is taken for CSV.
    std::string text = in.str();
    size_t first = text.find_first_not_of(" \t\r\n");
    std::string line =
        first == std::string::npos ? "" : text.substr(first, text.find('\n', first) - first);
    // Empty input counts as JSON, so read_dump reports it as empty. So does a damaged line that
    // opens with a brace, which gets a JSON error instead of being tried as CSV.
    bool json = line.empty() || line[0] == '{' || !Json::parse(line, nullptr, false).is_discarded();
    if (!json && !json_only) return run_load_csv(options, in, true);
    Definition def;
    std::vector<Record> records;
    std::string why;
    if (!read_dump(in, def, records, why)) {
        // Reached only when json_only kept a dump that looks like CSV from going to the CSV
        // reader.
        if (!json) why += " (a CSV dump? --format csv reads it)";
        return fail(kExitProblems, why);
    }
    return load_file(options, def, records);
}

// The definition is a copy, so the overrides do not reach the caller. The checks of definition and
// records come before create_file, because from there on a failure is reported but nothing here
// removes the new file.
int load_file(const LoadOptions &options, Definition def,
              std::vector<std::vector<uint8_t>> &records) {
    const std::string &base = options.base;
    // The overrides go in first so that the checks below judge the values the file will really be
    // created with.
    if (options.maxrec) def.maxrec = static_cast<uint16_t>(*options.maxrec);
    if (options.reclen) def.reclen = static_cast<uint16_t>(*options.reclen);
    std::string why;
    std::vector<std::string> problems = definition_problems(def);
    if (!problems.empty()) return fail(kExitProblems, "the dump's definition: " + problems[0]);
    if (!records_fit(def, records, why)) return fail(kExitProblems, why);
    Place place;
    if (!locate(base, place, why)) return fail(kExitUsage, why);
    int created = create_file(base, place, def, options.replace, options.no_sync, why);
    if (created != kExitOk) return fail(created, why);
    IsamFile f{};
    isam_open_at(&f, place.at(), place.name.c_str(), wait_flags() | sync_flags(options.no_sync));
    if (isam_status != ISAM_OKAY) {
        return fail(failure_code(), "cannot open " + base + ": " + failure_reason(place));
    }
    int inserted = insert_all(f, place, records, why);
    // The file is closed even after a failed insert. By then why already holds the reason for that
    // failure, so closing cannot change it, and it is reported ahead of a failed close.
    uint16_t closed = isam_close(&f);
    if (inserted != kExitOk) return fail(inserted, "loading into " + base + " stopped at " + why);
    if (closed != ISAM_OKAY) {
        return fail(kExitProblems, "cannot close " + base + ": " + failure_reason(place));
    }
    std::printf("loaded %zu record%s into %s\n", records.size(), records.size() == 1 ? "" : "s",
                base.c_str());
    return kExitOk;
}

}  // namespace isamtool
