// SPDX-License-Identifier: MIT
// Writes the seed corpora of the fuzz targets: small valid record files made by the
// library itself, a few of them damaged in the usual ways, short call sequences, and
// small logo files.
//
//     make_fuzz_seeds fuzz/corpus
//
// writes <folder>/<target>/<name> for each target; the seeds are kept in the repository.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "folidex/page_file.h"
#include "fuzz/fuzz_support.h"
#include "isam/format.h"
#include "isam/isam.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

Bytes read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_seed(const fs::path &folder, const std::string &name, const Bytes &bytes) {
    fs::create_directories(folder);
    fuzz::write_file((folder / name).c_str(), bytes);
}

// A record file's two files.
struct Pair {
    Bytes data, index;
};

void must(bool ok, const char *what) {
    if (ok) return;
    std::fprintf(stderr, "make_fuzz_seeds: %s: %s\n", what, isam_message(isam_status));
    std::exit(1);
}

Bytes record(uint16_t length, uint32_t seed) {
    Bytes r(length);
    for (uint16_t i = 0; i < length; ++i)
        r[i] = static_cast<uint8_t>('A' + (seed * 7 + i * 3) % 26);
    return r;
}

// Makes record file "s" from `def`, inserts `records`, deletes those whose number is in
// `deleted` (by key 0's first record at the time), and returns its files.
Pair make(IsamDef def, const std::vector<Bytes> &records, int deleted = 0) {
    def.name = "s";
    isam_create(&def);
    must(isam_ok(), "create");
    IsamFile f{};
    isam_open(&f, "s");
    must(isam_ok(), "open");
    for (const Bytes &r : records) {
        Bytes copy = r;
        isam_access(&f, copy.data(), static_cast<uint16_t>(copy.size()), 0, ISAM_INSERT);
        must(isam_ok(), "insert");
    }
    Bytes buf(UINT16_MAX);
    for (int i = 0; i < deleted; ++i) {
        isam_access(&f, buf.data(), UINT16_MAX, 0, ISAM_FIRST);
        isam_access(&f, buf.data(), isam_record_length(&f, 0), 0, ISAM_DELETE);
        must(isam_ok(), "delete");
    }
    must(isam_close(&f) == ISAM_OKAY, "close");
    return {read_file("s.dat"), read_file("s.idx")};
}

IsamDef fixed_file() {
    IsamDef d{};
    d.reclen = 24, d.maxrec = 8, d.nkeys = 4;
    d.keys[0] = {0, ISAM_KEY_UNSIGNED, 0, 4};
    d.keys[1] = {0, ISAM_KEY_NOCASE, 4, 8};
    d.keys[2] = {0, ISAM_KEY_SIGNED, 12, 2};
    d.keys[3] = {0, ISAM_KEY_NONE, 14, 1};
    return d;
}

IsamDef text_file() {
    IsamDef d{};
    d.maxrec = 6, d.nkeys = 1;
    d.keys[0] = {0, ISAM_KEY_BYTES, 0, 5};
    return d;
}

// Page files of at most 10 records.
IsamDef page_file() {
    return folidex::page_file_def(10);
}

Bytes page(uint8_t host, int32_t number, char frame, uint32_t when, uint16_t content) {
    Bytes r = record(static_cast<uint16_t>(folidex::kPageFieldBytes + content),
                     static_cast<uint32_t>(number));
    folidex::encode_page_record({host, number, static_cast<uint8_t>(frame), when, 3, 1}, r.data());
    return r;
}

std::vector<Bytes> records(int count, uint16_t length) {
    std::vector<Bytes> out;
    for (int i = 0; i < count; ++i)
        out.push_back(record(length, i));
    return out;
}

std::vector<Bytes> texts() {
    return {record(9, 1), record(40, 2), record(5, 3), record(1200, 4)};
}

std::vector<Bytes> pages() {
    return {page(1, 1000, 'a', 700000000, 20), page(1, 20, 'b', 800000000, 0),
            page(2, 7, 'a', 600000000, 60)};
}

Bytes split(const Pair &p) {
    Bytes out{static_cast<uint8_t>(p.data.size()), static_cast<uint8_t>(p.data.size() >> 8)};
    out.insert(out.end(), p.data.begin(), p.data.end());
    out.insert(out.end(), p.index.begin(), p.index.end());
    return out;
}

Pair dirty(Pair p) {
    p.data[36] = 0xFF, p.data[37] = 0xFF;
    return p;
}

// FNV-1a, 32 bits, carried on from `h`, as journal entries are checksummed.
uint32_t fnv1a(uint32_t h, const Bytes &bytes) {
    for (uint8_t b : bytes)
        h = (h ^ b) * 16777619u;
    return h;
}

void append32(Bytes &out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The journal entry that an update of the record at `record` to `image` writes past the
// data file's eod ("ijn4"), as the program leaves it when it dies before overwriting the
// record; with `earlier`, the same update in the layout that earlier versions kept beside
// the data file ("ijnl"), which names no data file.
Bytes entry_of_update(const Pair &p, uint32_t record, const Bytes &image, bool earlier) {
    must(record + 8 + image.size() <= p.data.size(), "record inside the data file");
    Bytes fields;
    append32(fields, record);
    append32(fields, static_cast<uint32_t>(image.size()));
    Bytes old(p.data.begin() + record + 8, p.data.begin() + record + 8 + image.size());
    uint32_t sum = fnv1a(fnv1a(2166136261u, fields), image);
    if (!earlier) sum = fnv1a(sum, old);
    Bytes out = {'i', 'j', 'n', earlier ? uint8_t{'l'} : uint8_t{'4'}};
    out.insert(out.end(), fields.begin(), fields.end());
    append32(out, sum);
    out.insert(out.end(), image.begin(), image.end());
    if (!earlier) out.insert(out.end(), old.begin(), old.end());
    return out;
}

// A data file followed by the mark and the journal beside it.
Bytes with_journal(const Pair &p, const Bytes &journal) {
    Bytes out = p.data;
    const char *mark = fuzz::kJournalMark;
    out.insert(out.end(), mark, mark + std::strlen(mark));
    out.insert(out.end(), journal.begin(), journal.end());
    return out;
}

void record_file_seeds(const fs::path &corpus) {
    Pair fixed = make(fixed_file(), records(5, 24));
    Pair freed = make(fixed_file(), records(6, 24), 2);
    Pair text = make(text_file(), texts(), 1);
    Pair empty = make(text_file(), {});
    for (auto &[name, pair] : {std::pair{"fixed", fixed},
                               {"fixed-freed", freed},
                               {"text-freed", text},
                               {"empty", empty}}) {
        write_seed(corpus / "open_scan", name, split(pair));
        write_seed(corpus / "reorganize", name, pair.data);
    }
    write_seed(corpus / "reorganize", "fixed-freed-dirty", dirty(freed).data);
    write_seed(corpus / "reorganize", "text-dirty", dirty(text).data);
    Bytes pending = dirty(fixed).data;  // an update marks the file dirty before its entry
    Bytes entry = entry_of_update(fixed, ISAM_HEADER_SIZE, record(24, 99), false);
    pending.insert(pending.end(), entry.begin(), entry.end());
    write_seed(corpus / "reorganize", "fixed-journal-in-file", pending);
    Bytes journal = entry_of_update(fixed, ISAM_HEADER_SIZE, record(24, 99), true);
    write_seed(corpus / "reorganize", "fixed-journal", with_journal(fixed, journal));
    journal.resize(journal.size() - 3);
    write_seed(corpus / "reorganize", "fixed-journal-cut", with_journal(fixed, journal));
}

void page_file_seeds(const fs::path &corpus) {
    Pair three = make(page_file(), pages());
    write_seed(corpus / "listing", "three-pages", split(three));
    write_seed(corpus / "listing", "one-page", split(make(page_file(), {pages()[0]})));
    write_seed(corpus / "listing", "empty", split(make(page_file(), {})));
    write_seed(corpus / "listing", "dirty", split(dirty(three)));
    write_seed(corpus / "open_scan", "pages", split(three));
}

// Call sequences: the first byte picks the file, then one call after the other as the
// target decodes them.
struct Calls {
    Bytes bytes;
    explicit Calls(uint8_t file) : bytes{file} {}
    // An access: mode, key number + 1, size, and `patch` copied into the buffer at `at`.
    Calls &access(uint8_t mode, uint8_t key, uint16_t size, uint8_t at = 0, Bytes patch = {}) {
        Bytes call{0,
                   mode,
                   static_cast<uint8_t>(key + 1),
                   static_cast<uint8_t>(size),
                   static_cast<uint8_t>(size >> 8),
                   at,
                   static_cast<uint8_t>(patch.size())};
        bytes.insert(bytes.end(), call.begin(), call.end());
        bytes.insert(bytes.end(), patch.begin(), patch.end());
        return *this;
    }
    // flush 4, close or open 5, reopen and close 6, reorganize 7, open or create 8.
    Calls &call(uint8_t what) {
        bytes.push_back(what);
        return *this;
    }
};

void call_seeds(const fs::path &corpus) {
    const fs::path folder = corpus / "calls";
    Bytes key6{1, 2, 3, 4, 5, 6};
    write_seed(folder, "scan",
               Calls(0)
                   .access(ISAM_FIRST, 0, 24)
                   .access(ISAM_NEXT, 1, 24)
                   .access(ISAM_LAST, 2, 24)
                   .access(ISAM_PREV, 3, 24)
                   .access(ISAM_FIND, 0, 24)
                   .bytes);
    write_seed(folder, "insert-delete",
               Calls(1)
                   .access(ISAM_INSERT, 0, 30, 0, key6)
                   .call(4)
                   .access(ISAM_FIND, 0, 30)
                   .access(ISAM_DELETE, 0, 30)
                   .call(5)
                   .call(5)
                   .bytes);
    write_seed(folder, "update-reorganize",
               Calls(2)
                   .access(ISAM_FIRST, 0, 32)
                   .access(ISAM_UPDATE, 0, 32, 0, {'z', 'z'})
                   .access(ISAM_SYNC, 0, 32)
                   .call(7)
                   .access(ISAM_LAST, 0, 32)
                   .call(6)
                   .bytes);
    write_seed(folder, "free-and-reuse",
               Calls(3)
                   .access(ISAM_FIRST, 0, 8)
                   .access(ISAM_DELETE, 0, 8)
                   .access(ISAM_INSERT, 1, 8, 0, {9, 9, 9, 9, 9, 9, 9, 9})
                   .call(8)
                   .call(5)
                   .call(8)
                   .bytes);
}

// Logo files: run-length pairs (value, count) of a planar image whose 16-bit width and
// height lead its rows.
Bytes run_length(const Bytes &image) {
    Bytes out;
    for (size_t i = 0; i < image.size();) {
        size_t n = 1;
        while (i + n < image.size() && n < 255 && image[i + n] == image[i])
            ++n;
        out.push_back(image[i]);
        out.push_back(static_cast<uint8_t>(n));
        i += n;
    }
    return out;
}

Bytes planar_image(uint16_t width, uint16_t height, int planes) {
    Bytes image{static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8)};
    size_t row = (width + 7u) / 8 * static_cast<size_t>(planes);
    for (size_t y = 0; y < height; ++y) {
        for (size_t b = 0; b < row; ++b)
            image.push_back(static_cast<uint8_t>(y % 8 < 4 ? 0xF0 : (b * 37 + y) & 0xFF));
    }
    return image;
}

void logo_seeds(const fs::path &corpus) {
    const fs::path folder = corpus / "logo";
    write_seed(folder, "four-planes", run_length(planar_image(64, 40, 4)));
    write_seed(folder, "one-plane", run_length(planar_image(96, 30, 1)));
    write_seed(folder, "full-width", run_length(planar_image(640, 6, 4)));
    write_seed(folder, "odd-length", {0x10, 0x00, 0x08, 0x00, 0xFF});
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds CORPUS_FOLDER\n");
        return 2;
    }
    fs::path corpus = fs::absolute(argv[1]);
    fuzz::enter_private_dir();
    record_file_seeds(corpus);
    page_file_seeds(corpus);
    call_seeds(corpus);
    logo_seeds(corpus);
    return 0;
}
