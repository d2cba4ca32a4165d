// SPDX-License-Identifier: MIT
// Three record stores behind one small interface, so that the same work runs on each:
// our record files, SQLite (a table with an index on the key) and LMDB.
//
// Every store runs in one of three modes, the same on every side:
//   durable  a write survives a power loss once it is forced to the disk: our files as
//            they open by default (a flush or close that changed the file forces it to the
//            disk, and so do creation and reorganization; each insert and update syncs too,
//            so that a power loss never leaves a torn record); SQLite in WAL mode with
//            synchronous=FULL (every commit syncs the log, every checkpoint the database);
//            LMDB with its synced commits. The write mix is on the disk at its end on every
//            side: ours at the close (its flush), SQLite and LMDB at the one commit of a
//            transaction that holds the whole mix.
//   each     durable, with a commit per change: the write mix only. Ours as durable, since
//            its inserts sync anyway (each insert is whole or absent after a power loss, the
//            mix is on the disk at the close); SQLite as durable but without a transaction
//            around the mix, so that every delete and every insert commits, and syncs, on its
//            own; LMDB with one synced write transaction per delete and one per insert.
//   no-sync  every completed write survives the death of the program, none is forced to the
//            disk: our files opened, created and reorganized with ISAM_NO_SYNC; SQLite in
//            WAL mode with synchronous=OFF; LMDB with MDB_NOSYNC.
// Every read copies the record into the caller's buffer, as our interface must.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace peers {

// A 6-byte page key: host, 32-bit page number, frame.
struct PageKey {
    uint8_t host;
    uint32_t page;
    uint8_t frame;
};

struct Record {
    PageKey key;
    std::vector<uint8_t> data;  // the whole record; its first 6 bytes hold the key
};

enum class Mode { durable, each, no_sync };

// "durable", "durable, commit each" or "no-sync".
const char *mode_name(Mode mode);

class Store {
   public:
    virtual ~Store() = default;
    virtual const char *name() const = 0;
    // Creates the store in the current directory from records, in their order.
    virtual void build(const std::vector<Record> &records, uint16_t fixed_length) = 0;
    // Opens, reads every record in key order into a buffer, closes; returns the count.
    virtual int scan() = 0;
    // Opens, finds each key and reads its record, closes; returns the hits.
    virtual int find(const std::vector<PageKey> &keys) = 0;
    // Opens, deletes and inserts one after the other (delete i, insert i), closes. Durable,
    // SQLite and LMDB hold the whole mix in one transaction; in the other modes every
    // delete and every insert is a commit of its own.
    virtual void insert_delete(const std::vector<Record> &inserts,
                               const std::vector<PageKey> &deletes) = 0;
    // Opens, deletes the keys, closes (set-up of the compaction).
    virtual void erase(const std::vector<PageKey> &keys) = 0;
    // Compacts the store in place.
    virtual void compact() = 0;
    // The store's files and their bytes.
    virtual std::vector<std::string> files() const = 0;
};

std::unique_ptr<Store> make_isam_store(Mode mode);
std::unique_ptr<Store> make_sqlite_store(Mode mode);
std::unique_ptr<Store> make_lmdb_store(Mode mode);

// Big-endian key bytes, whose byte order is the page key order.
std::string ordered_key(const PageKey &k);
// The key as it stands at the start of a record: host, page little-endian, frame.
void put_record_key(const PageKey &k, uint8_t *out);

[[noreturn]] void die(const std::string &what);

}  // namespace peers
