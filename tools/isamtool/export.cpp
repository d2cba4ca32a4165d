// isamtool export --sqlite: the records into a table of an SQLite database, with the columns
// of the Python package's export: each key's value (a page key in three columns), then the
// record as a blob; an index on every key column. One transaction: all or nothing.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/isamtool/key_values.h"
#include "tools/isamtool/tool.h"

namespace isamtool {
namespace {

std::string quoted(const std::string &name) {
    std::string out = "\"";
    for (char c : name)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

class Database {
   public:
    explicit Database(const std::string &path) { sqlite3_open(path.c_str(), &db_); }
    ~Database() { sqlite3_close(db_); }
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    bool run(const std::string &sql) {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    std::string error() const { return sqlite3_errmsg(db_); }
    sqlite3 *handle() { return db_; }

    // The table's column names, empty when there is no such table.
    std::vector<std::string> columns(const std::string &table) {
        std::vector<std::string> names;
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db_, ("PRAGMA table_info(" + quoted(table) + ")").c_str(), -1, &s,
                           nullptr);
        while (s && sqlite3_step(s) == SQLITE_ROW)
            names.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(s, 1)));
        sqlite3_finalize(s);
        return names;
    }

   private:
    sqlite3 *db_ = nullptr;
};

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

struct Export {
    const ExportOptions &options;
    Database db;
    sqlite3_stmt *insert = nullptr;
    IsamFile header{};
    std::vector<Column> columns;
    uint64_t rows = 0;

    explicit Export(const ExportOptions &o) : options(o), db(o.database) {}
    ~Export() { sqlite3_finalize(insert); }
    Export(const Export &) = delete;
    Export &operator=(const Export &) = delete;

    bool failed(const std::string &what) {
        fail(kExitProblems, what + ": " + db.error());
        return false;
    }

    bool make_table() {
        std::string table = quoted(options.table), declared;
        for (const Column &c : columns)
            declared += (declared.empty() ? "" : ", ") + quoted(c.name) + " " + c.type;
        if (options.replace && !db.run("DROP TABLE IF EXISTS " + table)) {
            return failed("cannot drop " + table);
        }
        if (!db.run("CREATE TABLE " + table + " (" + declared + ")")) {
            return failed("cannot create table " + table + " (--replace or --append?)");
        }
        return true;
    }

    bool table_matches() {
        std::vector<std::string> found = db.columns(options.table), wanted;
        for (const Column &c : columns)
            wanted.push_back(c.name);
        if (found == wanted) return true;
        fail(kExitProblems, "table " + options.table + " has other columns than " + options.base +
                                "'s export; --replace replaces it");
        return false;
    }

    bool start(const IsamFile &h) {
        header = h;
        for (int k = 0; k < h.nkeys && k < ISAM_MAX_KEYS; ++k)
            for (Column &c : key_columns(k, h.keys[k]))
                columns.push_back(c);
        columns.push_back({"data", "BLOB"});
        if (!db.run("BEGIN")) return failed("cannot open " + options.database);
        if (!(options.append ? table_matches() : make_table())) return false;
        std::string marks;
        for (size_t i = 0; i < columns.size(); ++i)
            marks += i ? ", ?" : "?";
        std::string sql = "INSERT INTO " + quoted(options.table) + " VALUES (" + marks + ")";
        if (sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &insert, nullptr) != SQLITE_OK) {
            return failed("cannot insert into " + options.table);
        }
        return true;
    }

    bool add(const std::vector<uint8_t> &record) {
        int at = 1;
        for (int k = 0; k < header.nkeys && k < ISAM_MAX_KEYS; ++k)
            for (const Cell &c : key_cells(header.keys[k], record))
                bind(insert, at++, c);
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
        if (!options.append) {
            for (size_t i = 0; i + 1 < columns.size(); ++i) {
                std::string name = quoted(options.table + "_" + columns[i].name);
                if (!db.run("CREATE INDEX " + name + " ON " + quoted(options.table) + " (" +
                            quoted(columns[i].name) + ")")) {
                    return failed("cannot index " + columns[i].name);
                }
            }
        }
        return db.run("COMMIT") || failed("cannot write " + options.database);
    }
};

}  // namespace

int run_export(const ExportOptions &options) {
    bool existed = access(options.database.c_str(), F_OK) == 0;
    int code;
    {
        Export out(options);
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
    if (code != kExitOk && !existed) unlink(options.database.c_str());
    return code;
}

}  // namespace isamtool
