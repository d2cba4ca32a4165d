// SPDX-License-Identifier: MIT
// An SQLite database for export and load --from-sqlite, and the table beside the exported
// ones that keeps each one's definition, so that it loads back into the same record file.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

namespace isamtool {

// One row per exported table (table_name, reclen, maxrec, keys: the dump's "keys" as JSON
// text); written by the Python package's export too.
constexpr const char *kDefinitionTable = "record_files";

// An SQL identifier for any name: a table name given by the user stays a name.
inline std::string sql_name(const std::string &name) {
    std::string out = "\"";
    for (char c : name)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

class Database {
   public:
    Database(const std::string &path, int flags) {
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db_, 5000);
        }
    }
    ~Database() { sqlite3_close(db_); }
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    bool run(const std::string &sql) {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    std::string error() const { return db_ ? sqlite3_errmsg(db_) : "out of memory"; }
    sqlite3 *handle() { return db_; }

    // The table's column names, empty when there is no such table.
    std::vector<std::string> columns(const std::string &table) {
        std::vector<std::string> names;
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db_, ("PRAGMA table_info(" + sql_name(table) + ")").c_str(), -1, &s,
                           nullptr);
        while (s && sqlite3_step(s) == SQLITE_ROW)
            names.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(s, 1)));
        sqlite3_finalize(s);
        return names;
    }

   private:
    sqlite3 *db_ = nullptr;
};

// A prepared statement, finalized with its scope.
class Statement {
   public:
    Statement(Database &db, const std::string &sql) {
        sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &s_, nullptr);
    }
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    explicit operator bool() const { return s_ != nullptr; }
    sqlite3_stmt *get() { return s_; }

   private:
    sqlite3_stmt *s_ = nullptr;
};

}  // namespace isamtool
