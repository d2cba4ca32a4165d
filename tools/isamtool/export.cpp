// SPDX-License-Identifier: MIT
// isamtool export --sqlite: the records into a table of an SQLite database, with the columns
// of the Python package's export: each key's value (a page key in three columns), then the
// record as a blob; an index on every key column; the file's definition in the table
// record_files, for load --from-sqlite. One transaction: all or nothing.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/isamtool/definition.h"
#include "tools/isamtool/key_values.h"
#include "tools/isamtool/layout.h"
#include "tools/isamtool/sqlite_db.h"
#include "tools/isamtool/tool.h"

namespace isamtool {
namespace {

// `at` counts from 1, as SQLite numbers its parameters. SQLITE_TRANSIENT makes SQLite copy the
// bytes at once, so a cell may be a temporary, as in the loop of `add`. Lengths are passed
// explicitly, so a zero byte does not end a text.
void bind(sqlite3_stmt *s, int at, const Cell &c) {
    switch (c.kind) {
        case Cell::Kind::integer:
            sqlite3_bind_int64(s, at, c.integer);
            break;
        case Cell::Kind::text:
            sqlite3_bind_text(s, at, c.text.data(), static_cast<int>(c.text.size()),
                              SQLITE_TRANSIENT);
            break;
        case Cell::Kind::blob:
            sqlite3_bind_blob(s, at, c.blob.data(), static_cast<int>(c.blob.size()),
                              SQLITE_TRANSIENT);
            break;
    }
}

// One export from open to commit: `start` once, `add` for each record, `finish` once, the first
// and last opening and committing the transaction. `fields` and `layout` must be set before
// `start`, which chooses the columns by them. Without a call to `finish`, closing the database
// undoes the work. `options` is a reference, so the caller's options must outlive this.
struct Export {
    const ExportOptions &options;
    Database db;
    sqlite3_stmt *insert = nullptr;
    IsamFile header{};
    std::vector<Column> columns;
    uint64_t rows = 0;
    bool fields = false;  // --layout: a column per field
    Layout layout;

    explicit Export(const ExportOptions &o)
        : options(o), db(o.database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {}
    // A destructor's body runs before the members are destroyed, so the statement is finalized
    // while `db` is still open. Finalizing null does nothing, which covers an export that ended
    // before the statement was prepared.
    ~Export() { sqlite3_finalize(insert); }
    Export(const Export &) = delete;
    Export &operator=(const Export &) = delete;

    // Returns false so that callers can report and leave in one statement. It must come before
    // another call on `db`, which could replace the error text.
    bool failed(const std::string &what) {
        fail(kExitProblems, what + ": " + db.error());
        return false;
    }

    bool make_table() {
        std::string table = sql_name(options.table), declared;
        for (const Column &c : columns)
            declared += (declared.empty() ? "" : ", ") + sql_name(c.name) + " " + c.type;
        // The drop is part of the transaction that `start` began, so if a later step fails the old
        // table comes back with its rows.
        if (options.replace && !db.run("DROP TABLE IF EXISTS " + table)) {
            return failed("cannot drop " + table);
        }
        // A table shows itself by having columns; an empty list is taken to mean that there is
        // none of this name.
        if (!options.replace && !db.columns(options.table).empty()) {
            fail(kExitProblems, "table " + options.table + " exists in " + options.database +
                                    "; --replace replaces it, --append adds to it");
            return false;
        }
        if (!db.run("CREATE TABLE " + table + " (" + declared + ")")) {
            return failed("cannot create table " + table);
        }
        return true;
    }

    bool table_matches() {
        std::vector<std::string> found = db.columns(options.table), wanted;
        for (const Column &c : columns)
            wanted.push_back(c.name);
        // Names and order must both agree, because the INSERT names no columns and fills them by
        // position. The declared types are not compared.
        if (found == wanted) return true;
        fail(kExitProblems, "table " + options.table + " has other columns than " + options.base +
                                "'s export; --replace replaces it");
        return false;
    }

    // The table's row of record_files: made or replaced with the table; when appending, the
    // one there must be of the same records (its maxrec grows to this file's, if larger).
    bool record_definition() {
        // The keys are kept as JSON text and compared as text when appending, so a change in how
        // definition_json writes them would make older tables look like ones with other keys.
        std::string keys = definition_json(header)["keys"].dump();
        std::string table = sql_name(kDefinitionTable);
        if (!db.run("CREATE TABLE IF NOT EXISTS " + table +
                    " (table_name TEXT NOT NULL, reclen INTEGER NOT NULL, "
                    "maxrec INTEGER NOT NULL, keys TEXT NOT NULL)")) {
            return failed(std::string("cannot create table ") + kDefinitionTable);
        }
        Statement found(db, "SELECT reclen, maxrec, keys FROM " + table + " WHERE table_name = ?");
        if (!found) return failed(std::string("cannot read ") + kDefinitionTable);
        sqlite3_bind_text(found.get(), 1, options.table.c_str(), -1, SQLITE_TRANSIENT);
        unsigned maxrec = header.maxrec;
        // An appended table without a row here is accepted and gets one below. A stored `maxrec`
        // of 100 and a file's 500 give 500, and so do 500 and 100. `theirs` is null when the
        // stored value is NULL, and is tested before it is compared.
        if (options.append && sqlite3_step(found.get()) == SQLITE_ROW) {
            const auto *theirs = sqlite3_column_text(found.get(), 2);
            if (sqlite3_column_int64(found.get(), 0) != header.reclen || !theirs ||
                keys != reinterpret_cast<const char *>(theirs)) {
                fail(kExitProblems, "table " + options.table + " holds records of another " +
                                        "record length or other keys than " + options.base +
                                        "'s; --replace replaces it");
                return false;
            }
            maxrec = std::max<unsigned>(
                maxrec, static_cast<unsigned>(sqlite3_column_int64(found.get(), 1)));
        }
        Statement drop(db, "DELETE FROM " + table + " WHERE table_name = ?");
        Statement add(db, "INSERT INTO " + table + " VALUES (?, ?, ?, ?)");
        if (!drop || !add) return failed(std::string("cannot write ") + kDefinitionTable);
        sqlite3_bind_text(drop.get(), 1, options.table.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(add.get(), 1, options.table.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(add.get(), 2, header.reclen);
        sqlite3_bind_int(add.get(), 3, static_cast<int>(maxrec));
        sqlite3_bind_text(add.get(), 4, keys.c_str(), -1, SQLITE_TRANSIENT);
        // The delete must run first, or it would take away the new row too. `||` keeps that order,
        // and leaves a single row for the table.
        if (sqlite3_step(drop.get()) != SQLITE_DONE || sqlite3_step(add.get()) != SQLITE_DONE) {
            return failed(std::string("cannot write ") + kDefinitionTable);
        }
        return true;
    }

    // The columns: with a layout one per field, else the keys' and the record's.
    bool choose_columns(const IsamFile &h) {
        // The keys' columns come in key order and the record last. `add` binds its cells in this
        // same order, so the two must be changed together.
        if (!fields) {
            for (int k = 0; k < h.nkeys && k < ISAM_MAX_KEYS; ++k)
                for (Column &c : key_columns(k, h.keys[k]))
                    columns.push_back(c);
            columns.push_back({"data", "BLOB"});
            return true;
        }
        // A `reclen` of 0 sets no limit here; `add` then tests the length of each record.
        if (h.reclen != 0 && h.reclen < layout.size) {
            fail(kExitUsage, "the layout reads " + std::to_string(layout.size) + " bytes; " +
                                 options.base + " holds records of " + std::to_string(h.reclen));
            return false;
        }
        for (const Field &f : layout.fields)
            columns.push_back({f.name, f.text() ? "TEXT" : f.real() ? "REAL" : "INTEGER"});
        return true;
    }

    bool start(const IsamFile &h) {
        // Kept as a copy because `add` needs the keys for each record, after this call has
        // returned.
        header = h;
        if (!choose_columns(h)) return false;
        // A file that is no database says so at its first read, as sqlite3 does.
        if (!db.run("BEGIN") || !db.run("SELECT count(*) FROM sqlite_master")) {
            return failed("cannot export to " + options.database);
        }
        if (!(options.append ? table_matches() : make_table())) return false;
        // Only a table of the records themselves loads back (load --from-sqlite).
        if (!fields && !record_definition()) return false;
        // One mark for each column: three columns give "?, ?, ?". The statement is prepared only
        // after the table exists, since SQLite resolves the table's name when it compiles.
        std::string marks;
        for (size_t i = 0; i < columns.size(); ++i)
            marks += i ? ", ?" : "?";
        std::string sql = "INSERT INTO " + sql_name(options.table) + " VALUES (" + marks + ")";
        if (sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &insert, nullptr) != SQLITE_OK) {
            return failed("cannot insert into " + options.table);
        }
        return true;
    }

    // The fields' values: numbers as SQLite's integers and reals (a Q field beyond them as
    // its decimal text), text as text.
    void bind_fields(const std::vector<uint8_t> &record) {
        int at = 1;
        for (const Field &f : layout.fields) {
            std::string text = field_text(f, record);
            // Both kinds of number are read back from the text that field_text made, so the table
            // holds what a CSV dump shows.
            if (f.real()) {
                sqlite3_bind_double(insert, at++, std::stod(text));
            } else if (!f.text() && (text[0] == '-' || text.size() < 19)) {
                sqlite3_bind_int64(insert, at++, std::stoll(text));
            } else {
                sqlite3_bind_text(insert, at++, text.c_str(), -1, SQLITE_TRANSIENT);
            }
        }
    }

    bool add(const std::vector<uint8_t> &record) {
        if (fields) {
            if (record.size() < layout.size) {
                fail(kExitProblems, "a record of " + std::to_string(record.size()) +
                                        " bytes; the layout reads " + std::to_string(layout.size));
                return false;
            }
            bind_fields(record);
            // The result is taken before the reset that readies the statement for the next record.
            // Old bindings outlast a reset, but each call binds every column anew. `rows` counts a
            // failed insert too, but it is printed only when the whole export succeeds.
            bool ok = sqlite3_step(insert) == SQLITE_DONE;
            sqlite3_reset(insert);
            ++rows;
            return ok || failed("cannot insert into " + options.table);
        }
        int at = 1;
        for (int k = 0; k < header.nkeys && k < ISAM_MAX_KEYS; ++k)
            for (const Cell &c : key_cells(header.keys[k], record))
                bind(insert, at++, c);
        // After the keys' cells `at` stands at the last column: with two keys of one column each,
        // the record is parameter 3.
        Cell data;
        data.kind = Cell::Kind::blob;
        data.blob = record;
        bind(insert, at, data);
        bool ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
        ++rows;
        return ok || failed("cannot insert into " + options.table);
    }

    bool finish() {
        if (!options.append && !fields) {
            // `i + 1` leaves out the last column, the record itself, so a file without keys gets
            // no index. The indexes are made after the rows are in, which spares updating them at
            // every insert. An appended table keeps the indexes it has.
            for (size_t i = 0; i + 1 < columns.size(); ++i) {
                std::string name = sql_name(options.table + "_" + columns[i].name);
                if (!db.run("CREATE INDEX " + name + " ON " + sql_name(options.table) + " (" +
                            sql_name(columns[i].name) + ")")) {
                    return failed("cannot index " + columns[i].name);
                }
            }
        }
        // The commit comes last, so a failed index undoes the table and its rows as well.
        return db.run("COMMIT") || failed("cannot write " + options.database);
    }
};

}  // namespace

int run_export(const ExportOptions &options) {
    // Must be asked before `Export` is constructed, because opening the database may create the
    // file.
    bool existed = access(options.database.c_str(), F_OK) == 0;
    int code;
    {
        Export out(options);
        std::string why;
        out.fields = !options.layout.empty();
        if (out.fields &&
            !parse_layout(options.layout, field_names(options.fields), out.layout, why)) {
            return fail(kExitUsage, why);
        }
        // `start` and `add` print their own messages, and a false from either ends the reading
        // with a code other than kExitOk. `finish` is then not called and nothing is committed.
        code = read_records(
            options.base, options.key, [&](const IsamFile &h) { return out.start(h); },
            [&](uint32_t, const std::vector<uint8_t> &record) { return out.add(record); });
        if (code == kExitOk && !out.finish()) code = kExitProblems;
        if (code == kExitOk) {
            std::printf("wrote %llu records of %s to %s (table %s)\n",
                        static_cast<unsigned long long>(out.rows), options.base.c_str(),
                        options.database.c_str(), options.table.c_str());
        }
    }  // closed here: an unfinished transaction is rolled back
    // Removes only a database that was not there before, so a failed export leaves no empty file
    // behind. An existing one stays, without this run's changes.
    if (code != kExitOk && !existed) unlink(options.database.c_str());
    return code;
}

}  // namespace isamtool
