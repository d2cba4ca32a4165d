// SPDX-License-Identifier: MIT
// LMDB as a peer store, with its defaults: synced commits when durable (the write mix in
// one transaction, or in one per change), MDB_NOSYNC without syncs. Keys are the big-endian
// page keys, whose byte order LMDB sorts by.
#include <fcntl.h>
#include <lmdb.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "bench/peers/stores.h"

namespace peers {
namespace {

const char *const kDir = "pages.lmdb";

void ok(int rc, const char *what) {
    if (rc != MDB_SUCCESS) die(std::string("lmdb ") + what + ": " + mdb_strerror(rc));
}

// Forces a file or folder to the disk.
void sync_path(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) die("lmdb: sync of " + path);
    ::close(fd);
}

class LmdbStore : public Store {
   public:
    explicit LmdbStore(Mode mode)
        : synced_(mode != Mode::no_sync), one_transaction_(mode == Mode::durable) {}
    const char *name() const override { return "LMDB"; }

    void build(const std::vector<Record> &records, uint16_t) override {
        std::filesystem::remove_all(kDir);
        std::filesystem::create_directory(kDir);
        MDB_env *env = open();
        put_all(env, records);
        mdb_env_close(env);
    }

    int scan() override {
        MDB_env *env = open();
        MDB_txn *txn;
        MDB_dbi dbi;
        MDB_cursor *cur;
        ok(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn), "txn");
        ok(mdb_dbi_open(txn, nullptr, 0, &dbi), "dbi");
        ok(mdb_cursor_open(txn, dbi, &cur), "cursor");
        MDB_val k, v;
        int n = 0;
        for (int rc = mdb_cursor_get(cur, &k, &v, MDB_FIRST); rc == MDB_SUCCESS;
             rc = mdb_cursor_get(cur, &k, &v, MDB_NEXT)) {
            std::memcpy(buf_, v.mv_data, v.mv_size);
            ++n;
        }
        mdb_cursor_close(cur);
        mdb_txn_abort(txn);
        mdb_env_close(env);
        return n;
    }

    int find(const std::vector<PageKey> &keys) override {
        MDB_env *env = open();
        MDB_txn *txn;
        MDB_dbi dbi;
        ok(mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn), "txn");
        ok(mdb_dbi_open(txn, nullptr, 0, &dbi), "dbi");
        int hits = 0;
        for (const PageKey &pk : keys) {
            std::string key = ordered_key(pk);
            MDB_val k{key.size(), key.data()}, v;
            if (mdb_get(txn, dbi, &k, &v) == MDB_SUCCESS) {
                std::memcpy(buf_, v.mv_data, v.mv_size);
                ++hits;
            }
        }
        mdb_txn_abort(txn);
        mdb_env_close(env);
        return hits;
    }

    void insert_delete(const std::vector<Record> &inserts,
                       const std::vector<PageKey> &deletes) override {
        MDB_env *env = open();
        if (one_transaction_) {
            // One synced commit for the whole mix, as ours is on the disk at its close.
            write_txn(env, [&](MDB_txn *txn, MDB_dbi dbi) {
                for (size_t i = 0; i < inserts.size(); ++i) {
                    std::string del = ordered_key(deletes[i]), put = ordered_key(inserts[i].key);
                    MDB_val dk{del.size(), del.data()}, pk{put.size(), put.data()};
                    MDB_val v{inserts[i].data.size(),
                              const_cast<uint8_t *>(inserts[i].data.data())};
                    ok(mdb_del(txn, dbi, &dk, nullptr), "del");
                    ok(mdb_put(txn, dbi, &pk, &v, 0), "put");
                }
            });
        } else {
            // A transaction per change: a synced commit each when every change is durable.
            for (size_t i = 0; i < inserts.size(); ++i) {
                remove(env, {deletes[i]});
                put_all(env, {inserts[i]});
            }
        }
        mdb_env_close(env);
    }

    void erase(const std::vector<PageKey> &keys) override {
        MDB_env *env = open();
        remove(env, keys);
        mdb_env_close(env);
    }

    void compact() override {
        namespace fs = std::filesystem;
        fs::remove_all("pages.compact");
        fs::create_directory("pages.compact");
        MDB_env *env = open();
        ok(mdb_env_copy2(env, "pages.compact", MDB_CP_COMPACT), "copy");
        mdb_env_close(env);
        // The copy is not synced by LMDB: durable, it is on the disk before it replaces the
        // data file, and the replacement is on the disk before the compaction is done.
        if (synced_) sync_path("pages.compact/data.mdb");
        fs::rename("pages.compact/data.mdb", std::string(kDir) + "/data.mdb");
        if (synced_) sync_path(kDir);
        fs::remove_all("pages.compact");
    }

    std::vector<std::string> files() const override { return {"pages.lmdb/data.mdb"}; }

   private:
    MDB_env *open() const {
        MDB_env *env;
        ok(mdb_env_create(&env), "create");
        ok(mdb_env_set_mapsize(env, size_t{1} << 30), "mapsize");
        ok(mdb_env_open(env, kDir, synced_ ? 0u : unsigned{MDB_NOSYNC}, 0644), "open");
        return env;
    }
    // One transaction per write, as ours: each completed write survives the program.
    template <typename F>
    static void write_txn(MDB_env *env, F &&body) {
        MDB_txn *txn;
        MDB_dbi dbi;
        ok(mdb_txn_begin(env, nullptr, 0, &txn), "txn");
        ok(mdb_dbi_open(txn, nullptr, 0, &dbi), "dbi");
        body(txn, dbi);
        ok(mdb_txn_commit(txn), "commit");
    }
    static void put_all(MDB_env *env, const std::vector<Record> &records) {
        for (const Record &r : records) {
            write_txn(env, [&](MDB_txn *txn, MDB_dbi dbi) {
                std::string key = ordered_key(r.key);
                MDB_val k{key.size(), key.data()};
                MDB_val v{r.data.size(), const_cast<uint8_t *>(r.data.data())};
                ok(mdb_put(txn, dbi, &k, &v, 0), "put");
            });
        }
    }
    static void remove(MDB_env *env, const std::vector<PageKey> &keys) {
        for (const PageKey &pk : keys) {
            write_txn(env, [&](MDB_txn *txn, MDB_dbi dbi) {
                std::string key = ordered_key(pk);
                MDB_val k{key.size(), key.data()};
                ok(mdb_del(txn, dbi, &k, nullptr), "del");
            });
        }
    }

    bool synced_;           // commits are forced to the disk
    bool one_transaction_;  // the write mix in one transaction
    uint8_t buf_[8192];
};

}  // namespace

std::unique_ptr<Store> make_lmdb_store(Mode mode) {
    return std::make_unique<LmdbStore>(mode);
}

}  // namespace peers
