// SPDX-License-Identifier: MIT
// SQLite as a peer store: a table of (key, record) with an index on the key, memory-mapped
// I/O, a page size matched to the records, WAL mode in every mode: synchronous=FULL when
// durable, with or without a commit per change (every commit syncs the log, every
// checkpoint the database), synchronous=OFF without syncs.
#include <sqlite3.h>

#include <cstring>

#include "bench/peers/stores.h"

namespace peers {
namespace {

const char *const kFile = "pages.sqlite";
const char *const kInsert = "INSERT INTO pages(k, v) VALUES(?, ?)";
// Keys are not unique in general: one delete removes one record, as ours.
const char *const kDelete =
    "DELETE FROM pages WHERE rowid IN (SELECT rowid FROM pages WHERE k=? LIMIT 1)";

class SqliteStore : public Store {
   public:
    explicit SqliteStore(Mode mode)
        : synchronous_(mode == Mode::no_sync ? "PRAGMA synchronous=OFF"
                                             : "PRAGMA synchronous=FULL"),
          one_transaction_(mode == Mode::durable) {}
    const char *name() const override { return "SQLite"; }

    void build(const std::vector<Record> &records, uint16_t fixed_length) override {
        std::remove(kFile);
        sqlite3 *db = open();
        // Records of up to 5049 bytes stay on their page (no overflow pages) at 8 KiB.
        exec(db, fixed_length && fixed_length <= 1024 ? "PRAGMA page_size=4096"
                                                      : "PRAGMA page_size=8192");
        exec(db, "PRAGMA journal_mode=WAL");
        exec(db, "CREATE TABLE pages(k BLOB NOT NULL, v BLOB NOT NULL)");
        exec(db, "CREATE INDEX pages_k ON pages(k)");
        insert_all(db, records);
        exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
        sqlite3_close(db);
    }

    int scan() override {
        sqlite3 *db = open();
        sqlite3_stmt *st = prepare(db, "SELECT v FROM pages ORDER BY k");
        int n = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            copy_out(st);
            ++n;
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    }

    int find(const std::vector<PageKey> &keys) override {
        sqlite3 *db = open();
        exec(db, "BEGIN");
        sqlite3_stmt *st = prepare(db, "SELECT v FROM pages WHERE k=?");
        int hits = 0;
        for (const PageKey &k : keys) {
            std::string key = ordered_key(k);
            sqlite3_bind_blob(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
            if (sqlite3_step(st) == SQLITE_ROW) {
                copy_out(st);
                ++hits;
            }
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        exec(db, "COMMIT");
        sqlite3_close(db);
        return hits;
    }

    void insert_delete(const std::vector<Record> &inserts,
                       const std::vector<PageKey> &deletes) override {
        sqlite3 *db = open();
        // Durable: one transaction for the whole mix, on the disk at its commit, as ours is
        // at its close. Otherwise every statement commits on its own: synced when each
        // change is durable, and surviving the program without syncs, as ours.
        if (one_transaction_) exec(db, "BEGIN");
        sqlite3_stmt *del = prepare(db, kDelete);
        sqlite3_stmt *ins = prepare(db, kInsert);
        for (size_t i = 0; i < inserts.size(); ++i) {
            delete_one(del, deletes[i]);
            insert_one(ins, inserts[i]);
        }
        sqlite3_finalize(del);
        sqlite3_finalize(ins);
        if (one_transaction_) exec(db, "COMMIT");
        sqlite3_close(db);
    }

    void erase(const std::vector<PageKey> &keys) override {
        sqlite3 *db = open();
        remove(db, keys);
        exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
        sqlite3_close(db);
    }

    void compact() override {
        sqlite3 *db = open();
        exec(db, "VACUUM");
        exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
        sqlite3_close(db);
    }

    std::vector<std::string> files() const override { return {kFile, "pages.sqlite-wal"}; }

   private:
    sqlite3 *open() const {
        sqlite3 *db = nullptr;
        if (sqlite3_open(kFile, &db) != SQLITE_OK) die("sqlite open");
        exec(db, synchronous_);
        exec(db, "PRAGMA mmap_size=1073741824");
        return db;
    }
    static void exec(sqlite3 *db, const char *sql) {
        char *err = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            die(std::string("sqlite: ") + sql + ": " + (err ? err : "?"));
        }
    }
    static sqlite3_stmt *prepare(sqlite3 *db, const char *sql) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) die("sqlite prepare");
        return st;
    }
    static void insert_one(sqlite3_stmt *st, const Record &r) {
        std::string key = ordered_key(r.key);
        sqlite3_bind_blob(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        sqlite3_bind_blob(st, 2, r.data.data(), static_cast<int>(r.data.size()), SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE) die("sqlite insert");
        sqlite3_reset(st);
    }
    static void delete_one(sqlite3_stmt *st, const PageKey &k) {
        std::string key = ordered_key(k);
        sqlite3_bind_blob(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE) die("sqlite delete");
        sqlite3_reset(st);
    }
    static void insert_all(sqlite3 *db, const std::vector<Record> &records) {
        sqlite3_stmt *st = prepare(db, kInsert);
        for (const Record &r : records)
            insert_one(st, r);
        sqlite3_finalize(st);
    }
    static void remove(sqlite3 *db, const std::vector<PageKey> &keys) {
        sqlite3_stmt *st = prepare(db, kDelete);
        for (const PageKey &k : keys)
            delete_one(st, k);
        sqlite3_finalize(st);
    }
    void copy_out(sqlite3_stmt *st) {
        int n = sqlite3_column_bytes(st, 0);
        std::memcpy(buf_, sqlite3_column_blob(st, 0), static_cast<size_t>(n));
    }

    const char *synchronous_;
    bool one_transaction_;  // the write mix in one transaction
    uint8_t buf_[8192];
};

}  // namespace

std::unique_ptr<Store> make_sqlite_store(Mode mode) {
    return std::make_unique<SqliteStore>(mode);
}

}  // namespace peers
