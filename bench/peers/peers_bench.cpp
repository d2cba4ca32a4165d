// SPDX-License-Identifier: MIT
// The same work on our record files, SQLite and LMDB, side by side, with the physical
// limit of the scan and the whole-process page listing beside copying its files.
//
// Prints Google Benchmark's results, then a table of medians and of each peer's time
// divided by ours, and the stores' file sizes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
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

struct Dataset {
    std::string name;
    uint16_t fixed_length;        // 0: lengths from 100 to the largest page record
    std::vector<Record> records;  // in insertion order
    std::vector<Record> extra;    // for the insert benchmark
};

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

// A store built once in its own folder, with a snapshot to restore before every write.
struct Bench {
    Dataset *data;
    std::unique_ptr<Store> store;
    fs::path dir;
    fs::path snapshot;

    void enter() const { fs::current_path(dir); }
    void restore() const {
        fs::remove_all(dir);
        fs::copy(snapshot, dir, fs::copy_options::recursive);
        enter();
    }
};

uint64_t bytes_of(const Bench &b) {
    uint64_t total = 0;
    for (const std::string &f : b.store->files()) {
        if (fs::exists(b.dir / f)) total += fs::file_size(b.dir / f);
    }
    return total;
}

std::map<std::string, double> g_median_ms;
std::map<std::string, uint64_t> g_bytes;
std::vector<std::string> g_rows;
fs::path g_root;

void add(const std::string &row, const std::string &store,
         std::function<void(benchmark::State &)> body) {
    if (std::find(g_rows.begin(), g_rows.end(), row) == g_rows.end()) g_rows.push_back(row);
    benchmark::RegisterBenchmark((row + "/" + store).c_str(), body)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->MinTime(0.2);
}

void register_store(Bench *b) {
    const std::string &set = b->data->name;
    const char *store = b->store->name();
    add(set + ": open, scan in key order, close", store, [b](benchmark::State &st) {
        b->enter();
        for (auto _ : st) {
            if (b->store->scan() != kRecords) st.SkipWithError("scan incomplete");
        }
    });
    add(set + ": 6000 random finds", store, [b](benchmark::State &st) {
        b->enter();
        auto keys = keys_of(b->data->records, kRecords, 7);
        for (auto _ : st) {
            if (b->store->find(keys) != kRecords) st.SkipWithError("find missed");
        }
    });
    add(set + ": 1000 inserts, 1000 deletes, close", store, [b](benchmark::State &st) {
        auto deletes = keys_of(b->data->records, kWrites, 11);
        for (auto _ : st) {
            st.PauseTiming();
            b->restore();
            st.ResumeTiming();
            b->store->insert_delete(b->data->extra, deletes);
        }
    });
    add(set + ": compaction after deleting a third", store, [b](benchmark::State &st) {
        auto third = keys_of(b->data->records, kRecords / 3, 13);
        for (auto _ : st) {
            st.PauseTiming();
            b->restore();
            b->store->erase(third);
            st.ResumeTiming();
            b->store->compact();
        }
        g_bytes[b->data->name + " compacted " + b->store->name()] = bytes_of(*b);
    });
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
    const std::string &set = ours->data->name;
    add(set + ": open, scan in key order, close", "data file read once", [ours](auto &st) {
        ours->enter();
        std::vector<char> buf(1 << 20);
        for (auto _ : st) {
            int fd = ::open("pages.dat", O_RDONLY);
            while (::read(fd, buf.data(), buf.size()) > 0) {
            }
            ::close(fd);
        }
    });
    add(set + ": open, scan in key order, close", "one pread per record", [ours](auto &st) {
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
    add(set + ": open, scan in key order, close", "fresh map, records copied out",
        [ours](auto &st) {
            ours->enter();
            std::vector<std::pair<uint32_t, uint32_t>> frames = key_order_frames();
            std::vector<char> buf(8192);
            for (auto _ : st) {
                int fd = ::open("pages.dat", O_RDONLY);
                off_t size = ::lseek(fd, 0, SEEK_END);
                void *map =
                    ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
                if (map == MAP_FAILED) st.SkipWithError("mmap");
                for (auto [off, n] : frames)
                    std::memcpy(buf.data(), static_cast<const char *>(map) + off, n);
                benchmark::DoNotOptimize(buf.data());
                ::munmap(map, static_cast<size_t>(size));
                ::close(fd);
            }
        });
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

void print_table() {
    std::printf("\nMedians in milliseconds (5 repetitions). Peer/ours above 1: ours is faster.\n");
    std::printf("%-58s %9s %9s %9s %11s %9s\n", "work", "ours", "SQLite", "LMDB", "SQLite/ours",
                "LMDB/ours");
    for (const std::string &row : g_rows) {
        std::string o = row + "/ours", s = row + "/SQLite", l = row + "/LMDB";
        std::printf("%-58s %9s %9s %9s %11s %9s\n", row.c_str(), cell(o).c_str(), cell(s).c_str(),
                    cell(l).c_str(), ratio(s, o).c_str(), ratio(l, o).c_str());
        for (const auto &[name, ms] : g_median_ms) {
            if (name.rfind(row + "/", 0) == 0 && name != o && name != s && name != l) {
                std::printf("  %-56s %9.2f   (ours / this: %.2f)\n",
                            name.substr(row.size() + 1).c_str(), ms,
                            g_median_ms.count(o) ? g_median_ms[o] / ms : 0.0);
            }
        }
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
    std::vector<std::unique_ptr<Bench>> benches;
    for (auto &set : sets) {
        for (auto make : {make_isam_store, make_sqlite_store, make_lmdb_store}) {
            auto b = std::make_unique<Bench>();
            b->data = set.get();
            b->store = make();
            std::string tag = std::to_string(set->fixed_length) + "_" + b->store->name();
            b->dir = g_root / tag;
            b->snapshot = g_root / (tag + ".snapshot");
            fs::create_directories(b->dir);
            b->enter();
            b->store->build(set->records, set->fixed_length);
            fs::copy(b->dir, b->snapshot, fs::copy_options::recursive);
            g_bytes[set->name + " " + b->store->name()] = bytes_of(*b);
            benches.push_back(std::move(b));
        }
        register_limits(benches[benches.size() - 3].get());
    }
    for (auto &b : benches)
        register_store(b.get());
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
