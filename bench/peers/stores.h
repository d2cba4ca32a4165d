// SPDX-License-Identifier: MIT
// Three record stores behind one small interface, so that the same work runs on each:
// our record files, SQLite (a table with an index on the key) and LMDB.
//
// Durability is the same on every side: every completed write survives the death of the
// program, none is forced to disk (our files write through to the page cache; SQLite runs
// in WAL mode with synchronous=OFF; LMDB runs with MDB_NOSYNC). Every read copies the
// record into the caller's buffer, as our interface must.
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
    // Opens, deletes and inserts one after the other (delete i, insert i), each its own
    // durable write, closes.
    virtual void insert_delete(const std::vector<Record> &inserts,
                               const std::vector<PageKey> &deletes) = 0;
    // Opens, deletes the keys, closes (set-up of the compaction).
    virtual void erase(const std::vector<PageKey> &keys) = 0;
    // Compacts the store in place.
    virtual void compact() = 0;
    // The store's files and their bytes.
    virtual std::vector<std::string> files() const = 0;
};

std::unique_ptr<Store> make_isam_store();
std::unique_ptr<Store> make_sqlite_store();
std::unique_ptr<Store> make_lmdb_store();

// Big-endian key bytes, whose byte order is the page key order.
std::string ordered_key(const PageKey &k);
// The key as it stands at the start of a record: host, page little-endian, frame.
void put_record_key(const PageKey &k, uint8_t *out);

[[noreturn]] void die(const std::string &what);

}  // namespace peers
