// SPDX-License-Identifier: MIT
// isamtool load --from-sqlite: a new record file from a table that export (or the Python
// package's export) wrote: the definition from its row of record_files, the records from
// the data column in the table's row order. As with CSV, a row whose key columns differ
// from the values in its data is refused: the data column is what is loaded, and an edited
// key column must not be dropped without a word.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/isamtool/definition.h"
#include "tools/isamtool/key_values.h"
#include "tools/isamtool/sqlite_db.h"
#include "tools/isamtool/tool.h"

namespace isamtool {
namespace {

using Record = std::vector<uint8_t>;

// A column's whole number as JSON: unsigned where it can be, as dumps hold it.
Json number(sqlite3_stmt *s, int at) {
    if (sqlite3_column_type(s, at) != SQLITE_INTEGER) return nullptr;
    int64_t v = sqlite3_column_int64(s, at);
    return v < 0 ? Json(v) : Json(static_cast<uint64_t>(v));
}

bool read_definition(Database &db, const std::string &table, Definition &def, std::string &why) {
    // why starts as the likeliest failure, a table with no definition, so the plain returns of
    // false below need not set it; the other paths overwrite it.
    why = "the database holds no definition of table " + table + " (its row of the table " +
          kDefinitionTable + ", which export writes beside it)";
    // Looked up first so that a database without this table gets the message above and not an SQL
    // error from preparing the SELECT.
    if (db.columns(kDefinitionTable).empty()) return false;
    Statement s(db, std::string("SELECT reclen, maxrec, keys FROM ") + sql_name(kDefinitionTable) +
                        " WHERE table_name = ?");
    if (!s) return (why = db.error()), false;
    sqlite3_bind_text(s.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s.get()) != SQLITE_ROW) return false;
    const auto *keys = reinterpret_cast<const char *>(sqlite3_column_text(s.get(), 2));
    // With false as its last argument parse does not throw on damaged text but gives a discarded
    // value, which goes on to definition_from_json.
    Json j{{"reclen", number(s.get(), 0)},
           {"maxrec", number(s.get(), 1)},
           {"keys", Json::parse(keys ? keys : "", nullptr, false)}};
    if (!definition_from_json(j, def, why)) {
        why = "the definition of table " + table + " in " + kDefinitionTable + ": " + why;
        return false;
    }
    return true;
}

// A column's value, or a cell, as the message shows it.
std::string shown(sqlite3_stmt *s, int at) {
    switch (sqlite3_column_type(s, at)) {
        case SQLITE_NULL:
            return "NULL";
        case SQLITE_BLOB: {
            const auto *bytes = static_cast<const uint8_t *>(sqlite3_column_blob(s, at));
            return "x'" + hex(bytes, static_cast<size_t>(sqlite3_column_bytes(s, at))) + "'";
        }
        default:
            return reinterpret_cast<const char *>(sqlite3_column_text(s, at));
    }
}

// Must write a blob just as the overload for a statement does, since holds compares the two texts.
std::string shown(const Cell &c) {
    switch (c.kind) {
        case Cell::Kind::integer:
            return std::to_string(c.integer);
        case Cell::Kind::blob:
            return "x'" + hex(c.blob.data(), c.blob.size()) + "'";
        default:
            return c.text;
    }
}

bool holds(sqlite3_stmt *s, int at, const Cell &c) {
    // The stored type has to match as well as the value: the text 5 differs from the integer 5,
    // and NULL equals nothing. It is read first because fetching a value as text may convert it
    // and leave the type undefined.
    int type = sqlite3_column_type(s, at);
    switch (c.kind) {
        case Cell::Kind::integer:
            return type == SQLITE_INTEGER && sqlite3_column_int64(s, at) == c.integer;
        case Cell::Kind::text:
            return type == SQLITE_TEXT && shown(s, at) == c.text;
        default:
            return type == SQLITE_BLOB && shown(s, at) == shown(c);
    }
}

// Ties a column of the table to the value it must repeat: key_cells for key number key gives a
// list, and at picks from it.
struct KeyColumn {
    std::string name;
    int key = 0;    // the key's number
    size_t at = 0;  // its place among the key's cells
};

bool read_rows(Database &db, const std::string &table, const Definition &def,
               std::vector<Record> &records, std::string &why) {
    std::vector<std::string> present = db.columns(table);
    std::vector<KeyColumn> checked;
    std::vector<IsamKey> keys;
    for (const IsamKeyDef &d : def.keys) {
        IsamKey k{};
        k.ktype = d.ktype;
        k.koffset = d.koffset;
        k.klen = d.klen;
        // keys.size() is this key's number, as keys is extended only at the end of the round: 0
        // for the first definition, 1 for the second.
        std::vector<Column> columns = key_columns(static_cast<int>(keys.size()), k);
        for (size_t i = 0; i < columns.size(); ++i) {
            // A key column the table lacks is passed over, so a table with just a data column
            // loads too.
            if (std::find(present.begin(), present.end(), columns[i].name) != present.end())
                checked.push_back({columns[i].name, static_cast<int>(keys.size()), i});
        }
        keys.push_back(k);
    }
    std::string selected = "rowid, data";
    for (const KeyColumn &c : checked)
        selected += ", " + sql_name(c.name);
    Statement s(db, "SELECT " + selected + " FROM " + sql_name(table) + " ORDER BY rowid");
    if (!s) return (why = "cannot read table " + table + ": " + db.error()), false;
    int step;
    // row counts from 1 and rowid may have gaps: rows with rowids 3 and 7 are reported as row 1
    // and row 2.
    for (unsigned long row = 1; (step = sqlite3_step(s.get())) == SQLITE_ROW; ++row) {
        std::string where = "table " + table + ", row " + std::to_string(row) + " (rowid " +
                            shown(s.get(), 0) + "): ";
        if (sqlite3_column_type(s.get(), 1) != SQLITE_BLOB) {
            why = where + "data is " + shown(s.get(), 1) + ", not a record's bytes (a BLOB)";
            return false;
        }
        const auto *bytes = static_cast<const uint8_t *>(sqlite3_column_blob(s.get(), 1));
        // Copied because SQLite's buffer lasts only until the next step.
        Record r(bytes, bytes + sqlite3_column_bytes(s.get(), 1));
        for (size_t i = 0; i < checked.size(); ++i) {
            const KeyColumn &c = checked[i];
            Cell want = key_cells(keys[static_cast<size_t>(c.key)], r)[c.at];
            // rowid and data take result columns 0 and 1, so checked[0] is column 2 and checked[2]
            // is column 4.
            int at = static_cast<int>(i) + 2;
            if (!holds(s.get(), at, want)) {
                why = where + c.name + " says " + shown(s.get(), at) + ", but the data holds " +
                      shown(want);
                return false;
            }
        }
        records.push_back(std::move(r));
    }
    // The loop also ends on an error, such as a locked or damaged database; without this test the
    // rows read until then would pass for the whole table.
    if (step != SQLITE_DONE) return (why = "cannot read table " + table + ": " + db.error()), false;
    return true;
}

}  // namespace

// Reads the definition and all records into memory before load_file, so a failure up to there
// leaves an existing record file untouched.
int run_load_sqlite(const LoadOptions &options) {
    Database db(options.database, SQLITE_OPEN_READONLY);
    std::string why;
    std::vector<std::string> columns = db.columns(options.table);
    if (columns.empty()) {
        // An empty column list means either an unreadable database or a missing table. The error
        // text is taken first, as run replaces it; if the query then succeeds, the database is
        // readable and the table is what is missing.
        why = "cannot open " + options.database + ": " + db.error();
        if (db.run("SELECT 1 FROM sqlite_master LIMIT 1")) {
            why = "no table " + options.table + " in " + options.database;
        }
        return fail(kExitProblems, why);
    }
    if (std::find(columns.begin(), columns.end(), "data") == columns.end()) {
        return fail(kExitProblems, "table " + options.table + " has no column data: it is not " +
                                       "a table of records that export wrote");
    }
    Definition def;
    std::vector<Record> records;
    if (!read_definition(db, options.table, def, why) ||
        !read_rows(db, options.table, def, records, why)) {
        return fail(kExitProblems, why);
    }
    return load_file(options, def, records);
}

}  // namespace isamtool
