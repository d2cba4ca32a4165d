// SPDX-License-Identifier: MIT
// The same work on our record files, SQLite and LMDB, side by side, with the physical
// limit of the scan and the whole-process page listing beside copying its files.
//
// The writes run in the modes of stores.h, each named by its mode: the write mix in all
// three ("[durable]", "[durable, commit each]", "[no-sync]"), the compaction, a single
// change of its own on every side, in durable and no-sync only. Reads sync nothing in any
// mode: they run once, on the durable stores, named "[either mode]".
//
// Prints Google Benchmark's results, then a table of medians and of each peer's time
// divided by ours, row by row and so mode by mode; what durability costs each store (its
// time in each durable mode over its no-sync time); and the stores' file sizes. The stores
// live under $TMPDIR (else /tmp): a folder on a disk, or the durable rows measure nothing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "bench/peers/stores.h"
#include "folidex/page_file.h"
#include "isam/coding.h"

extern char **environ;

namespace peers {
namespace fs = std::filesystem;

const char *mode_name(Mode mode) {
    switch (mode) {
        case Mode::durable:
            return "durable";
        case Mode::each:
            return "durable, commit each";
        case Mode::no_sync:
            return "no-sync";
    }
    return "?";
}

void die(const std::string &what) {
    std::fprintf(stderr, "peers_bench: %s\n", what.c_str());
    std::exit(1);
}

std::string ordered_key(const PageKey &k) {
    return {static_cast<char>(k.host),       static_cast<char>(k.page >> 24),
            static_cast<char>(k.page >> 16), static_cast<char>(k.page >> 8),
            static_cast<char>(k.page),       static_cast<char>(k.frame)};
}

void put_record_key(const PageKey &k, uint8_t *out) {
    folidex::encode_page_key(k.host, static_cast<int32_t>(k.page), k.frame, out);
}

namespace {

constexpr int kRecords = 6000;
constexpr int kWrites = 1000;

std::map<std::string, double> g_median_ms;
std::map<std::string, uint64_t> g_bytes;
std::vector<std::string> g_rows;
fs::path g_root;
bool g_min_time_given = false;  // --benchmark_min_time overrides the 0.2 s of every benchmark

struct Dataset {
    std::string name;
    uint16_t fixed_length;        // 0: lengths from 100 to the largest page record
    std::vector<Record> records;  // in insertion order
    std::vector<Record> extra;    // for the insert benchmark
};

// The row of a work: "<records>: <work> [<mode>]".
std::string row_of(const Dataset &set, const std::string &work, const std::string &mode) {
    return set.name + ": " + work + " [" + mode + "]";
}

PageKey key_of(int i) {
    return {static_cast<uint8_t>(i % 5), static_cast<uint32_t>(1000 + i * 37),
            static_cast<uint8_t>('a' + i % 26)};
}

Record make_record(int i, uint16_t fixed_length, std::mt19937 &rng) {
    size_t length =
        fixed_length ? fixed_length : 100 + rng() % (folidex::kPageBufferSize - 100 + 1);
    Record r{key_of(i), std::vector<uint8_t>(length)};
    for (auto &b : r.data)
        b = static_cast<uint8_t>(rng());
    put_record_key(r.key, r.data.data());
    return r;
}

Dataset make_dataset(const std::string &name, uint16_t fixed_length) {
    std::mt19937 rng(1992);
    Dataset d{name, fixed_length, {}, {}};
    for (int i = 0; i < kRecords; ++i)
        d.records.push_back(make_record(2 * i, fixed_length, rng));
    for (int i = 0; i < kWrites; ++i)
        d.extra.push_back(make_record(2 * i + 1, fixed_length, rng));
    std::shuffle(d.records.begin(), d.records.end(), rng);
    return d;
}

std::vector<PageKey> keys_of(const std::vector<Record> &records, size_t count, unsigned seed) {
    std::vector<PageKey> keys;
    for (const Record &r : records)
        keys.push_back(r.key);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(seed));
    keys.resize(std::min(count, keys.size()));
    return keys;
}

// Forces a file or folder to the disk.
void sync_path(const fs::path &path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) die("sync of " + path.string());
    ::close(fd);
}

// Forces a folder, everything under it and its entry in its parent to the disk.
void sync_tree(const fs::path &dir) {
    for (const auto &e : fs::recursive_directory_iterator(dir))
        sync_path(e.path());
    sync_path(dir);
    sync_path(dir.parent_path());
}

// A store in one mode in its own folder, with the snapshots to restore before every write:
// the store as built, and with a third of its records deleted. Every mode of a store shares
// the snapshots, made once without syncs: the files' bytes do not depend on the mode.
struct Bench {
    Dataset *data;
    std::unique_ptr<Store> store;
    Mode mode;
    fs::path dir;
    fs::path built;
    fs::path thinned;

    void enter() const { fs::current_path(dir); }
    // The copy is put on the disk before the work starts, so that no store's syncs in the
    // work write back the copy's pages.
    void restore(const fs::path &snapshot) const {
        fs::current_path(g_root);
        fs::remove_all(dir);
        fs::copy(snapshot, dir, fs::copy_options::recursive);
        sync_tree(dir);
        enter();
    }
};

uint64_t bytes_of(const Store &store, const fs::path &dir) {
    uint64_t total = 0;
    for (const std::string &f : store.files()) {
        if (fs::exists(dir / f)) total += fs::file_size(dir / f);
    }
    return total;
}

void add(const std::string &row, const std::string &store,
         std::function<void(benchmark::State &)> body) {
    if (std::find(g_rows.begin(), g_rows.end(), row) == g_rows.end()) g_rows.push_back(row);
    auto *b = benchmark::RegisterBenchmark((row + "/" + store).c_str(), body)
                  ->Unit(benchmark::kMillisecond)
                  ->Repetitions(5)
                  ->ReportAggregatesOnly(true);
    if (!g_min_time_given) b->MinTime(0.2);
}

const char *const kScan = "open, scan in key order, close";
const char *const kFinds = "6000 random finds";
const char *const kMix = "1000 inserts, 1000 deletes, close";
const char *const kCompaction = "compaction after deleting a third";
const char *const kEitherMode = "either mode";

std::vector<PageKey> third_of(const Dataset &set) {
    return keys_of(set.records, kRecords / 3, 13);
}

// The reads, which sync nothing in any mode: on the durable stores only.
void register_reads(Bench *b) {
    const char *store = b->store->name();
    add(row_of(*b->data, kScan, kEitherMode), store, [b](benchmark::State &st) {
        b->enter();
        for (auto _ : st) {
            if (b->store->scan() != kRecords) st.SkipWithError("scan incomplete");
        }
    });
    add(row_of(*b->data, kFinds, kEitherMode), store, [b](benchmark::State &st) {
        b->enter();
        auto keys = keys_of(b->data->records, kRecords, 7);
        for (auto _ : st) {
            if (b->store->find(keys) != kRecords) st.SkipWithError("find missed");
        }
    });
}

// The writes, mode beside mode. A commit per change matters only to the write mix: a
// compaction is one change on every side.
void register_writes(const std::vector<Bench *> &benches) {
    for (Bench *b : benches) {
        add(row_of(*b->data, kMix, mode_name(b->mode)), b->store->name(),
            [b](benchmark::State &st) {
                auto deletes = keys_of(b->data->records, kWrites, 11);
                for (auto _ : st) {
                    st.PauseTiming();
                    b->restore(b->built);
                    st.ResumeTiming();
                    b->store->insert_delete(b->data->extra, deletes);
                }
            });
    }
    for (Bench *b : benches) {
        if (b->mode == Mode::each) continue;
        add(row_of(*b->data, kCompaction, mode_name(b->mode)), b->store->name(),
            [b](benchmark::State &st) {
                for (auto _ : st) {
                    st.PauseTiming();
                    b->restore(b->thinned);
                    st.ResumeTiming();
                    b->store->compact();
                }
                // The same in every mode.
                g_bytes[b->data->name + " compacted " + b->store->name()] =
                    bytes_of(*b->store, b->dir);
            });
    }
}

// Our page file's frames in the page key's order: offset and frame length.
std::vector<std::pair<uint32_t, uint32_t>> key_order_frames() {
    std::vector<std::pair<uint32_t, uint32_t>> frames;
    FILE *idx = std::fopen("pages.idx", "rb");
    FILE *dat = std::fopen("pages.dat", "rb");
    uint8_t e[folidex::kPageKey.klen + ISAM_ENTRY_OFFSET_SIZE];  // the key, then the offset
    while (std::fread(e, 1, sizeof e, idx) == sizeof e) {
        uint32_t off = isam::decode_fixed32(e + folidex::kPageKey.klen);
        uint8_t len[4];
        std::fseek(dat, off + 4, SEEK_SET);
        if (std::fread(len, 1, 4, dat) != 4) die("frame");
        frames.emplace_back(off, 8 + isam::decode_fixed16(len));
    }
    std::fclose(dat);
    std::fclose(idx);
    return frames;
}

// The scan's limits: the data file's bytes read once from the page cache, the same records
// read with one positioned read each in key order, and copied out of a fresh map.
void register_limits(Bench *ours) {
    const std::string row = row_of(*ours->data, kScan, kEitherMode);
    add(row, "data file read once", [ours](auto &st) {
        ours->enter();
        std::vector<char> buf(1 << 20);
        for (auto _ : st) {
            int fd = ::open("pages.dat", O_RDONLY);
            while (::read(fd, buf.data(), buf.size()) > 0) {
            }
            ::close(fd);
        }
    });
    add(row, "one pread per record", [ours](auto &st) {
        ours->enter();
        std::vector<std::pair<uint32_t, uint32_t>> frames = key_order_frames();
        std::vector<char> buf(8192);
        for (auto _ : st) {
            int fd = ::open("pages.dat", O_RDONLY);
            for (auto [off, n] : frames) {
                if (::pread(fd, buf.data(), n, off) != n) st.SkipWithError("short read");
            }
            ::close(fd);
        }
    });
    // The floor of a scan through a map, as ours reads: the data file mapped afresh, each
    // record copied out of it in key order, the map let go.
    add(row, "fresh map, records copied out", [ours](auto &st) {
        ours->enter();
        std::vector<std::pair<uint32_t, uint32_t>> frames = key_order_frames();
        std::vector<char> buf(8192);
        for (auto _ : st) {
            int fd = ::open("pages.dat", O_RDONLY);
            off_t size = ::lseek(fd, 0, SEEK_END);
            void *map = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
            if (map == MAP_FAILED) st.SkipWithError("mmap");
            for (auto [off, n] : frames)
                std::memcpy(buf.data(), static_cast<const char *>(map) + off, n);
            benchmark::DoNotOptimize(buf.data());
            ::munmap(map, static_cast<size_t>(size));
            ::close(fd);
        }
    });
}

// Where the stores live, and whether their syncs reach a disk.
void print_folder() {
    struct statfs s {};
    bool in_memory = ::statfs(g_root.c_str(), &s) == 0 &&
                     (s.f_type == 0x01021994 /* tmpfs */ || s.f_type == 0x858458f6 /* ramfs */);
    std::printf("Stores in %s%s\n", g_root.c_str(),
                in_memory ? " (in memory: syncs cost nothing there; set TMPDIR to a folder on a "
                            "disk to measure durability)"
                          : "");
}

int run(const std::vector<std::string> &argv) {
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) die("spawn");
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// The whole-process page listing of a 6000-record page file beside copying its two files
// to /dev/null.
void register_listing() {
#if defined(FOLIDEX_BIN) && defined(SAMPLE_PAGES_BIN)
    static fs::path dir = g_root / "listing";
    fs::create_directories(dir);
    fs::current_path(dir);
    run({SAMPLE_PAGES_BIN, std::to_string(kRecords)});
    std::vector<std::string> cat = {"/bin/cat"};
    for (const auto &e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) cat.push_back(e.path().string());
    }
    add("Folidex listing of 6000 pages (whole process)", "ours", [](auto &st) {
        fs::current_path(dir);
        for (auto _ : st)
            run({FOLIDEX_BIN});
    });
    add("Folidex listing of 6000 pages (whole process)", "cat of its files", [cat](auto &st) {
        for (auto _ : st)
            run(cat);
    });
#endif
}

class TableReporter : public benchmark::ConsoleReporter {
   public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.aggregate_name == "median") {
                g_median_ms[r.run_name.function_name] = r.GetAdjustedRealTime();
            }
        }
    }
};

std::string cell(const std::string &key) {
    auto it = g_median_ms.find(key);
    char out[32] = "-";
    if (it != g_median_ms.end()) std::snprintf(out, sizeof out, "%.2f", it->second);
    return out;
}

std::string ratio(const std::string &peer, const std::string &ours) {
    auto p = g_median_ms.find(peer), o = g_median_ms.find(ours);
    char out[32] = "-";
    if (p != g_median_ms.end() && o != g_median_ms.end() && o->second > 0) {
        std::snprintf(out, sizeof out, "%.2f", p->second / o->second);
    }
    return out;
}

constexpr const char *kStores[] = {"ours", "SQLite", "LMDB"};

// Whether the row ends with the mode (" [<mode>]"); if so, `work` is the row without it.
bool in_mode(const std::string &row, Mode mode, std::string *work) {
    const std::string tag = std::string(" [") + mode_name(mode) + "]";
    if (row.size() < tag.size() || row.compare(row.size() - tag.size(), tag.size(), tag) != 0) {
        return false;
    }
    *work = row.substr(0, row.size() - tag.size());
    return true;
}

void print_table() {
    int width = 4;  // the work column's, as wide as the longest row
    for (const std::string &row : g_rows)
        width = std::max(width, static_cast<int>(row.size()));
    std::printf("\nMedians in milliseconds (5 repetitions). Peer/ours above 1: ours is faster.\n");
    std::printf(
        "[durable]: on the disk when done; the write mix is one transaction for SQLite (WAL, "
        "synchronous=FULL) and LMDB (synced commit), one close for ours (a change syncs "
        "nothing; the checkpoint at the close syncs the log, the frames, the index and the "
        "header).\n"
        "[durable, commit each]: the write mix with a synced commit per delete and per insert "
        "for SQLite (autocommit) and LMDB; ours as [durable].\n"
        "[no-sync]: nothing forced to the disk (ours ISAM_NO_SYNC, SQLite synchronous=OFF, "
        "LMDB MDB_NOSYNC).\n"
        "[either mode]: reads sync nothing in any mode: they run once, on the durable stores.\n");
    std::printf("%-*s %9s %9s %9s %11s %9s\n", width, "work", "ours", "SQLite", "LMDB",
                "SQLite/ours", "LMDB/ours");
    for (const std::string &row : g_rows) {
        std::string o = row + "/ours", s = row + "/SQLite", l = row + "/LMDB";
        std::printf("%-*s %9s %9s %9s %11s %9s\n", width, row.c_str(), cell(o).c_str(),
                    cell(s).c_str(), cell(l).c_str(), ratio(s, o).c_str(), ratio(l, o).c_str());
        for (const auto &[name, ms] : g_median_ms) {
            if (name.rfind(row + "/", 0) == 0 && name != o && name != s && name != l) {
                std::printf("  %-*s %9.2f   (ours / this: %.2f)\n", width - 2,
                            name.substr(row.size() + 1).c_str(), ms,
                            g_median_ms.count(o) ? g_median_ms[o] / ms : 0.0);
            }
        }
    }
    std::printf("\nWhat durability costs: time durable / time no-sync of each store.\n");
    std::printf("%-*s %9s %9s %9s\n", width, "work", "ours", "SQLite", "LMDB");
    const std::string no_sync = std::string(" [") + mode_name(Mode::no_sync) + "]";
    for (const std::string &row : g_rows) {
        std::string work;
        if (!in_mode(row, Mode::durable, &work) && !in_mode(row, Mode::each, &work)) continue;
        std::printf("%-*s", width, row.c_str());
        for (const char *store : kStores) {
            std::string name = std::string("/") + store;
            std::printf(" %9s", ratio(row + name, work + no_sync + name).c_str());
        }
        std::printf("\n");
    }
    std::printf("\nFile sizes in bytes:\n");
    for (const auto &[name, bytes] : g_bytes) {
        std::printf("  %-40s %12llu\n", name.c_str(), static_cast<unsigned long long>(bytes));
    }
}

}  // namespace
}  // namespace peers

int main(int argc, char **argv) {
    using namespace peers;
    g_root = fs::temp_directory_path() / ("peers_bench_" + std::to_string(::getpid()));
    fs::create_directories(g_root);
    std::vector<std::unique_ptr<Dataset>> sets;
    sets.push_back(std::make_unique<Dataset>(make_dataset("1 KiB records", 1024)));
    sets.push_back(std::make_unique<Dataset>(make_dataset("100..5049-byte records", 0)));
    for (int i = 1; i < argc; ++i)
        g_min_time_given |= std::strncmp(argv[i], "--benchmark_min_time", 20) == 0;
    print_folder();
    std::vector<std::unique_ptr<Bench>> benches;
    for (auto &set : sets) {
        std::vector<Bench *> durable, writes;  // writes store by store, mode by mode
        for (auto make : {make_isam_store, make_sqlite_store, make_lmdb_store}) {
            // Built and thinned once, without syncs; every mode starts from these snapshots.
            std::unique_ptr<Store> fast = make(Mode::no_sync);
            std::string tag = std::to_string(set->fixed_length) + "_" + fast->name();
            fs::path built = g_root / (tag + ".built"), thinned = g_root / (tag + ".thinned");
            fs::create_directories(built);
            fs::current_path(built);
            fast->build(set->records, set->fixed_length);
            g_bytes[set->name + " " + fast->name()] = bytes_of(*fast, built);
            fs::copy(built, thinned, fs::copy_options::recursive);
            fs::current_path(thinned);
            fast->erase(third_of(*set));
            for (Mode mode : {Mode::durable, Mode::each, Mode::no_sync}) {
                auto b = std::make_unique<Bench>();
                b->data = set.get();
                b->store = make(mode);
                b->mode = mode;
                b->dir = g_root / (tag + "." + std::to_string(static_cast<int>(mode)));
                b->built = built;
                b->thinned = thinned;
                b->restore(built);
                if (mode == Mode::durable) durable.push_back(b.get());
                writes.push_back(b.get());
                benches.push_back(std::move(b));
            }
        }
        register_limits(durable[0]);
        for (Bench *b : durable)
            register_reads(b);
        register_writes(writes);
    }
    register_listing();
    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    print_table();
    fs::current_path("/");
    fs::remove_all(g_root);
    return 0;
}
