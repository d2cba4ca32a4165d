// SPDX-License-Identifier: MIT
// Our record files as a peer store: durable as they open by default, or with ISAM_NO_SYNC.
// A commit per change is the durable store itself: every insert already syncs.
#include <fcntl.h>

#include <cstring>

#include "bench/peers/stores.h"
#include "folidex/page_file.h"
#include "isam/isam.h"

namespace peers {
namespace {

// A relative name, looked up in the current folder by every call below, so the caller must enter
// the store's folder first. The names in files() must match it.
const char *const kBase = "pages";
constexpr uint16_t kBufferSize = folidex::kPageBufferSize;

// Holds no open file between calls: each operation opens, works and closes, so a timed call
// includes both ends and the folder can be swapped in between.
class IsamStore : public Store {
   public:
    // Mode::durable and Mode::each both give flags 0, so they run identically here.
    explicit IsamStore(Mode mode) : flags_(mode == Mode::no_sync ? ISAM_NO_SYNC : 0u) {}
    const char *name() const override { return "ours"; }

    void build(const std::vector<Record> &records, uint16_t fixed_length) override {
        // A page file with only the page key, as large as it can be.
        IsamDef def = folidex::page_file_def(folidex::kMostPages, 1);
        def.name = kBase;
        // 0 stands for records of varying length; each insert passes its own size.
        def.reclen = fixed_length;
        isam_create_at(AT_FDCWD, &def, flags_);
        check("create");
        IsamFile f = open();
        for (const Record &r : records) {
            isam_access(&f, const_cast<uint8_t *>(r.data.data()),
                        static_cast<uint16_t>(r.data.size()), 0, ISAM_INSERT);
            check("insert");
        }
        close(f);
    }

    int scan() override {
        IsamFile f = open();
        int n = 0;
        // Any status but okay ends the loop, the end of the file and an error alike; the caller
        // notices a short scan by the count.
        for (isam_access(&f, buf_, kBufferSize, 0, ISAM_FIRST); isam_ok();
             isam_access(&f, buf_, kBufferSize, 0, ISAM_NEXT)) {
            ++n;
        }
        close(f);
        return n;
    }

    int find(const std::vector<PageKey> &keys) override {
        IsamFile f = open();
        int hits = 0;
        for (const PageKey &k : keys)
            hits += locate(f, k);
        close(f);
        return hits;
    }

    void insert_delete(const std::vector<Record> &inserts,
                       const std::vector<PageKey> &deletes) override {
        IsamFile f = open();
        // Deletes and inserts alternate in pairs, so `deletes` needs at least as many keys as
        // `inserts`.
        for (size_t i = 0; i < inserts.size(); ++i) {
            remove(f, {deletes[i]});
            const Record &r = inserts[i];
            isam_access(&f, const_cast<uint8_t *>(r.data.data()),
                        static_cast<uint16_t>(r.data.size()), 0, ISAM_INSERT);
            check("insert");
        }
        close(f);
    }

    void erase(const std::vector<PageKey> &keys) override {
        IsamFile f = open();
        remove(f, keys);
        close(f);
    }

    void compact() override {
        isam_reorganize_at(AT_FDCWD, kBase, flags_);
        check("reorganize");
    }

    std::vector<std::string> files() const override { return {"pages.dat", "pages.idx"}; }

   private:
    // Reads the library's global status, so it must directly follow the call it judges.
    static void check(const char *what) {
        if (!isam_ok()) die(std::string("isam ") + what + ": " + isam_message(isam_status));
    }
    IsamFile open() const {
        IsamFile f{};
        isam_open_at(&f, AT_FDCWD, kBase, flags_);
        check("open");
        return f;
    }
    static void close(IsamFile &f) {
        isam_close(&f);
        check("close");
    }
    // Writes only the key into buf_; a hit returns 1 and leaves the handle on the record that
    // remove() then deletes.
    int locate(IsamFile &f, const PageKey &k) {
        put_record_key(k, buf_);
        isam_access(&f, buf_, kBufferSize, 0, ISAM_FIND);
        return isam_ok();
    }
    // A missing key ends the program, and so does one listed twice, since its second lookup fails.
    void remove(IsamFile &f, const std::vector<PageKey> &keys) {
        for (const PageKey &k : keys) {
            if (!locate(f, k)) die("isam: key to delete not found");
            isam_access(&f, buf_, kBufferSize, 0, ISAM_DELETE);
            check("delete");
        }
    }

    unsigned flags_;
    // Shared by scans, finds and deletes, each overwriting what the last one left.
    uint8_t buf_[kBufferSize];
};

}  // namespace

std::unique_ptr<Store> make_isam_store(Mode mode) {
    return std::make_unique<IsamStore>(mode);
}

}  // namespace peers
