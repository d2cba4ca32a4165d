// SPDX-License-Identifier: MIT
// Record file library: a full scan in key order, random finds and a write mix, on a file of
// 6000 records of 1 KiB with a 6-byte page key. The scan is set beside its limit: reading
// the same records' bytes with one positioned read each, in the same order.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "folidex/page_file.h"
#include "isam/coding.h"
#include "isam/isam.h"

namespace {

constexpr int kRecords = 6000;
constexpr uint16_t kRecordSize = 1024;
const char *const kBase = "bench";

std::vector<uint8_t> make_record(uint32_t page) {
    std::vector<uint8_t> r(kRecordSize, static_cast<uint8_t>(page));
    folidex::encode_page_key(static_cast<uint8_t>(page % 7), static_cast<int32_t>(page),
                             static_cast<uint8_t>('a' + page % 26), r.data());
    return r;
}

const char *const kSortedBase = "sorted";  // the same records, written in key order

// A page file of fixed-length records with only the page key, as large as it can be.
IsamDef page_def(const char *base) {
    IsamDef def = folidex::page_file_def(folidex::kMostPages, 1);
    def.name = base;
    def.reclen = kRecordSize;
    return def;
}

// The record file every benchmark starts from, with its pages inserted in random order.
std::vector<uint32_t> &pages() {
    static std::vector<uint32_t> p;
    return p;
}

void write_file(const char *base, const std::vector<uint32_t> &order) {
    IsamDef def = page_def(base);
    isam_create(&def);
    IsamFile f{};
    isam_open(&f, base);
    for (uint32_t page : order) {
        auto r = make_record(page);
        isam_access(&f, r.data(), kRecordSize, 0, ISAM_INSERT);
    }
    isam_close(&f);
    if (isam_status != ISAM_OKAY) std::abort();
}

void build_files() {
    std::vector<uint32_t> sorted;
    for (int i = 0; i < kRecords; ++i)
        sorted.push_back(static_cast<uint32_t>(i * 3));
    pages() = sorted;
    std::shuffle(pages().begin(), pages().end(), std::mt19937(42));
    write_file(kBase, pages());
    // Page keys order by host byte first: sort the pages by their key.
    std::sort(sorted.begin(), sorted.end(),
              [](uint32_t a, uint32_t b) { return std::pair(a % 7, a) < std::pair(b % 7, b); });
    write_file(kSortedBase, sorted);
}

// Record offsets in key order, from the index file's entries.
std::vector<uint32_t> offsets_in_key_order() {
    std::vector<uint32_t> out;
    FILE *idx = std::fopen("bench.idx", "rb");
    uint8_t e[folidex::kPageKey.klen + 4];  // the key, then the record's offset
    while (std::fread(e, 1, sizeof e, idx) == sizeof e) {
        out.push_back(isam::decode_fixed32(e + folidex::kPageKey.klen));
    }
    std::fclose(idx);
    return out;
}

// Open, scan in key order, close: of the file whose records lie in random order (0) or in
// key order (1).
void BM_OpenScanClose(benchmark::State &state) {
    const char *base = state.range(0) ? kSortedBase : kBase;
    std::vector<uint8_t> buf(kRecordSize);
    for (auto _ : state) {
        IsamFile f{};
        isam_open(&f, base);
        int n = 0;
        for (isam_access(&f, buf.data(), kRecordSize, 0, ISAM_FIRST); isam_ok();
             isam_access(&f, buf.data(), kRecordSize, 0, ISAM_NEXT)) {
            ++n;
        }
        isam_close(&f);
        if (n != kRecords) state.SkipWithError("scan incomplete");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// The data file's bytes read once, in order, from the page cache.
void BM_ReadFileOnce(benchmark::State &state) {
    std::vector<char> buf(1 << 20);
    for (auto _ : state) {
        int fd = ::open("bench.dat", O_RDONLY);
        while (::read(fd, buf.data(), buf.size()) > 0) {
        }
        ::close(fd);
    }
}

void BM_PositionedReadLimit(benchmark::State &state) {
    std::vector<uint32_t> offsets = offsets_in_key_order();
    std::vector<uint8_t> buf(kRecordSize + 8);
    for (auto _ : state) {
        int fd = ::open("bench.dat", O_RDONLY);
        for (uint32_t o : offsets) {
            if (::pread(fd, buf.data(), buf.size(), o) != static_cast<ssize_t>(buf.size())) {
                state.SkipWithError("short read");
            }
        }
        ::close(fd);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_RandomFind(benchmark::State &state) {
    IsamFile f{};
    isam_open(&f, kBase);
    std::vector<uint32_t> order = pages();
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::vector<uint8_t> buf(kRecordSize);
    for (auto _ : state) {
        for (uint32_t page : order) {
            auto key = make_record(page);
            std::memcpy(buf.data(), key.data(), 6);
            isam_access(&f, buf.data(), kRecordSize, 0, ISAM_FIND);
            if (!isam_ok()) state.SkipWithError("find failed");
        }
    }
    isam_close(&f);
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// Inserts, updates and deletes 500 records each on a copy of the file, then closes it
// (which saves the index).
void BM_WriteMixAndClose(benchmark::State &state) {
    std::vector<uint8_t> buf(kRecordSize);
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file("bench.dat", "mix.dat",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file("bench.idx", "mix.idx",
                                   std::filesystem::copy_options::overwrite_existing);
        state.ResumeTiming();
        IsamFile f{};
        isam_open(&f, "mix");
        for (uint32_t i = 0; i < 500; ++i) {
            auto r = make_record(i * 3 + 1);
            isam_access(&f, r.data(), kRecordSize, 0, ISAM_INSERT);
        }
        for (uint32_t i = 0; i < 500; ++i) {
            auto r = make_record(i * 6);
            isam_access(&f, r.data(), kRecordSize, 0, ISAM_FIND);
            r[100] ^= 0xFF;
            isam_access(&f, r.data(), kRecordSize, 0, ISAM_UPDATE);
            isam_access(&f, r.data(), kRecordSize, 0, ISAM_DELETE);
        }
        if (isam_close(&f) != ISAM_OKAY) state.SkipWithError("close failed");
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}

BENCHMARK(BM_OpenScanClose)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PositionedReadLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFileOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteMixAndClose)->Unit(benchmark::kMillisecond);

// Console output plus a closing line that sets the scan beside its limit.
class RatioReporter : public benchmark::ConsoleReporter {
   public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Single runs, or the medians when the runs are repeated.
        for (const Run &r : runs) {
            if (r.aggregate_name.empty() || r.aggregate_name == "median") {
                times_[r.run_name.function_name + (r.run_name.args.empty() ? "" : "/") +
                       r.run_name.args] = r.GetAdjustedRealTime();
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        double scan = times_["BM_OpenScanClose/0"];
        double sorted = times_["BM_OpenScanClose/1"];
        double pread = times_["BM_PositionedReadLimit"];
        double once = times_["BM_ReadFileOnce"];
        if (scan <= 0 || sorted <= 0 || pread <= 0 || once <= 0) return;
        std::printf("\nscan in key order, records in random order: %.2f ms\n", scan);
        std::printf("  beside one positioned read per record:       %.2f ms (ratio %.2f)\n", pread,
                    scan / pread);
        std::printf("  beside the data file read once:              %.2f ms (ratio %.2f)\n", once,
                    scan / once);
        std::printf(
            "scan in key order, records in key order:    %.2f ms (ratio to read once %.2f)\n",
            sorted, sorted / once);
    }

   private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char **argv) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("isam_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::current_path(dir);
    build_files();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    fs::current_path("/");
    fs::remove_all(dir);
    return 0;
}
