// SPDX-License-Identifier: MIT
// isamtool dump --format csv --layout and load --layout: CSV of one column per field of the
// records, as sqlite3's .import and .mode csv map columns to a table's fields. The header row
// names the fields; each row is one record. Load adds the rows to an existing file, or, given
// --key and --maxrec, makes a new one.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "isam/isam.h"
#include "tools/isamtool/csv_rows.h"
#include "tools/isamtool/definition.h"
#include "tools/isamtool/layout.h"
#include "tools/isamtool/tool.h"
#include "tools/isamtool/waiting.h"

namespace isamtool {
namespace {

using Record = std::vector<uint8_t>;

// The layout of --layout, with the names of --fields or, where it is not given, `header`.
bool layout_of(const std::string &format, const std::string &fields, const Row &header,
               Layout &layout, std::string &why) {
    // Names given with --fields take the place of the header's. run_dump_fields passes an empty
    // header, so without --fields parse_layout gets an empty list there.
    std::vector<std::string> names = fields.empty() ? header : field_names(fields);
    // The comparison takes in the order as well as the spelling: a header "a,b" with --fields
    // "b,a" is refused, because read_rows matches values to fields by position alone.
    if (!fields.empty() && !header.empty() && header != names) {
        why = "the CSV's header row names other fields than --fields";
        return false;
    }
    return parse_layout(format, names, layout, why);
}

// Builds every record in memory before run_load_fields opens or makes a file, so a bad row in the
// middle of the CSV ends the load with nothing written. On false, `records` still holds the rows
// before the bad one.
bool read_rows(std::istream &in, const Layout &layout, size_t reclen, std::vector<Record> &records,
               std::string &why) {
    Row row;
    // The header was row 1, so counting starts at 2. The number counts rows, not lines of text: a
    // quoted field that spans lines still makes one row, and skipped empty rows count too.
    for (unsigned long line = 2; read_row(in, row, why); ++line) {
        std::string where = "CSV row " + std::to_string(line) + ": ";
        if (!why.empty()) return (why = where + why), false;
        // Must come before the count of fields, or an empty row would fail against a layout of
        // several fields.
        if (row.size() == 1 && row[0].empty()) continue;
        if (row.size() != layout.fields.size()) {
            why = where + std::to_string(row.size()) + " fields, the layout has " +
                  std::to_string(layout.fields.size());
            return false;
        }
        // `reclen` is 0 when adding to an existing file, and the record is then just as long as
        // the layout. For a new file with --reclen 64 and a layout of 40 bytes it has 64, the last
        // 24 staying zero.
        Record r(std::max(reclen, layout.size), 0);
        for (size_t i = 0; i < row.size(); ++i) {
            const Field &f = layout.fields[i];
            if (!put_field(f, row[i], r, why)) {
                why = where + f.name + " \"" + row[i] + "\": " + why;
                return false;
            }
        }
        records.push_back(std::move(r));
    }
    return true;
}

// Adds the records to the existing file at `base`.
int add_to_file(const LoadOptions &options, std::vector<Record> &records) {
    std::string why;
    Place place;
    if (!locate(options.base, place, why)) return fail(kExitUsage, why);
    IsamFile f{};
    isam_open_at(&f, place.at(), place.name.c_str(), wait_flags() | sync_flags(options.no_sync));
    // isam_busy() is asked as well, so that a file in use goes on to the next branch and its own
    // exit code, not to the advice to make a new file.
    if (isam_status == ISAM_FILE_NOT_FOUND && !isam_busy()) {
        return fail(kExitProblems, "cannot load into " + options.base + ": " +
                                       failure_reason(place) +
                                       "; --key TYPE:OFFSET:LENGTH and --maxrec N make a new file");
    }
    if (isam_status != ISAM_OKAY) {
        return fail(failure_code(), "cannot open " + options.base + ": " + failure_reason(place));
    }
    // Records are as long as the file's, padded with zeros after the layout's fields.
    size_t read = records.empty() ? 0 : records.front().size();
    // The records were built with a `reclen` of 0, so `read` is the layout's size, or 0 without
    // rows. A layout of 40 bytes is refused for a file of 32 and padded to 64 for one of 64; a
    // file whose `reclen` is 0 sets no limit.
    if (f.reclen != 0 && f.reclen < read) {
        isam_close(&f);
        return fail(kExitUsage, "the layout reads " + std::to_string(read) + " bytes; " +
                                    options.base + " holds records of " + std::to_string(f.reclen));
    }
    for (Record &r : records)
        r.resize(std::max<size_t>(r.size(), f.reclen), 0);
    int inserted = insert_all(f, place, records, why);
    // Closed before either result is looked at, so the handle is released after a failed insert
    // too. The insert's failure is the one reported when both fail.
    uint16_t closed = isam_close(&f);
    if (inserted != kExitOk)
        return fail(inserted, "loading into " + options.base + " stopped at " + why);
    if (closed != ISAM_OKAY) return fail(kExitProblems, "cannot close " + options.base);
    std::printf("added %zu record%s to %s\n", records.size(), records.size() == 1 ? "" : "s",
                options.base.c_str());
    return kExitOk;
}

// The definition of a new file: --key, --maxrec, and --reclen or the layout's size.
bool new_definition(const LoadOptions &options, const Layout &layout, Definition &def,
                    std::string &why) {
    if (!options.maxrec) {
        why = "a new file needs --maxrec N, the most records it may hold";
        return false;
    }
    for (const std::string &text : options.keys) {
        IsamKeyDef key{};
        if (!parse_key(text, key, why)) return false;
        def.keys.push_back(key);
    }
    why.clear();  // parse_key leaves its prefix there
    def.maxrec = static_cast<uint16_t>(*options.maxrec);
    def.reclen = static_cast<uint16_t>(options.reclen.value_or(layout.size));
    return true;
}

}  // namespace

int run_dump_fields(const std::string &base, std::optional<int> key, const CsvOptions &options) {
    Layout layout;
    std::string why;
    if (!layout_of(options.layout, options.fields, {}, layout, why)) return fail(kExitUsage, why);
    return read_records(
        base, key,
        [&](const IsamFile &h) {
            // Checked before the header row is printed, so a refused layout leaves standard output
            // empty.
            if (h.reclen != 0 && h.reclen < layout.size) {
                fail(kExitUsage, "the layout reads " + std::to_string(layout.size) + " bytes; " +
                                     base + " holds records of " + std::to_string(h.reclen));
                return false;
            }
            Row names;
            for (const Field &f : layout.fields)
                names.push_back(f.name);
            print_row(names);
            return true;
        },
        [&](uint32_t offset, const std::vector<uint8_t> &data) {
            // A file with `reclen` 0 passes the check above, so each record's own length is tested
            // before field_text reads from it. Rows printed before a short record stay printed.
            if (data.size() < layout.size) {
                fail(kExitProblems, "the record at " + std::to_string(offset) + " has " +
                                        std::to_string(data.size()) + " bytes; the layout reads " +
                                        std::to_string(layout.size));
                return false;
            }
            Row row;
            for (const Field &f : layout.fields)
                row.push_back(field_text(f, data));
            print_row(row);
            return true;
        });
}

int run_load_fields(const LoadOptions &options, std::istream &in) {
    Row header;
    std::string why;
    if (!read_row(in, header, why) || !why.empty()) {
        return fail(kExitProblems, why.empty() ? "the CSV is empty" : why);
    }
    Layout layout;
    if (!layout_of(options.layout, options.fields, header, layout, why)) {
        return fail(kExitUsage, why);
    }
    Definition def;
    // --key alone decides between a new file and an existing one. Without it `def` keeps its
    // defaults, which is why read_rows gets a record length of 0.
    bool fresh = !options.keys.empty();
    if (fresh && !new_definition(options, layout, def, why)) return fail(kExitUsage, why);
    std::vector<Record> records;
    if (!read_rows(in, layout, def.reclen, records, why)) return fail(kExitProblems, why);
    return fresh ? load_file(options, def, records) : add_to_file(options, records);
}

}  // namespace isamtool
