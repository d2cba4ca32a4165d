// SPDX-License-Identifier: MIT
// The format document's examples, read from docs/file-format.md, against the code: a writer
// built from the document alone writes what the library reads, and the other way round.
#include <fstream>
#include <sstream>

#include "isam/io.h"
#include "isam/journal.h"
#include "isam/log.h"
#include "isam_test_util.h"

namespace isamtest {
namespace {

namespace io = isam::io;

std::string document() {
    std::ifstream in(std::string(QUELMA_SOURCE_DIR) + "/docs/file-format.md");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The bytes of the hex dump lines of `text` whose offsets begin with `prefix`.
Bytes dump_bytes(const std::string &text, const std::string &prefix) {
    Bytes out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) != 0 || line.size() < 50) continue;
        std::istringstream words(line.substr(10, 40));
        for (std::string w; words >> w;) {
            for (size_t i = 0; i + 1 < w.size(); i += 2)
                out.push_back(static_cast<uint8_t>(std::stoul(w.substr(i, 2), nullptr, 16)));
        }
    }
    return out;
}

class DocumentTest : public TempDirTest {};

// Section 7's example log: the library writes the same bytes for the same changes, and
// reads the documented fields back.
TEST_F(DocumentTest, TheLogExampleIsWhatTheLibraryWritesAndReads) {
    const Bytes documented = dump_bytes(document(), "000110");
    ASSERT_EQ(documented.size(), 0x78u);
    io::Folder here;
    io::Owned file(io::open(here, "log.bin", io::Mode::write));
    ASSERT_TRUE(file);
    isam::LogWriter log;
    isam::log_begin(&log, 0x11000);
    log.salt = log.chain = 0x11223344;  // the example's salt
    const uint8_t head[8] = {0xFF, 0xFF, 0xFF, 0xFF, 8, 0, 0, 0};
    const uint8_t dan[8] = {5, 0, 'D', 'a', 'n', 0, 0, 0};
    const uint8_t link[4] = {0, 0, 0, 0};
    // The opening record, which changes nothing, then the two changes.
    ASSERT_TRUE(isam::log_append(file.get(), &log, {2, 0xE0, 0x100}, ISAM_HEADER_SIZE, nullptr, 0,
                                 nullptr, 0));
    ASSERT_TRUE(isam::log_append(file.get(), &log, {3, 0, 0x100}, 0xE0, head, 8, dan, 8));
    ASSERT_TRUE(isam::log_append(file.get(), &log, {2, 0xF0, 0x100}, 0xF0, nullptr, 0, link, 4));
    ASSERT_TRUE(file.close_now());
    Bytes written = read_file("log.bin");
    EXPECT_EQ(Bytes(written.begin() + 0x11000, written.end()), documented);

    io::Owned again(io::open(here, "log.bin", io::Mode::read));
    std::vector<isam::LogRecord> records;
    std::vector<Bytes> bytes;
    long n = isam::read_log(again.get(), 0x11000, 0x11223344, [&](const isam::LogRecord &r) {
        records.push_back(r);
        bytes.emplace_back(r.bytes, r.bytes + r.size);
    });
    ASSERT_EQ(n, 3);
    EXPECT_EQ(records[0].offset, uint32_t{ISAM_HEADER_SIZE});
    EXPECT_EQ(records[0].size, 0u);
    EXPECT_EQ(records[0].after.nrec, 2);
    EXPECT_EQ(records[0].after.freehead, 0xE0u);
    EXPECT_EQ(records[1].offset, 0xE0u);
    EXPECT_EQ(bytes[1], (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 8, 0, 0, 0, 5, 0, 'D', 'a', 'n', 0, 0, 0}));
    EXPECT_EQ(records[2].offset, 0xF0u);
    EXPECT_EQ(records[2].after.nrec, 2);
    EXPECT_EQ(records[2].after.freehead, 0xF0u);
    EXPECT_EQ(records[2].after.eod, 0x100u);
}

// The "ijn4" test vector of section 7d: an entry with that checksum is complete, and one with
// any other is not.
TEST_F(DocumentTest, TheEarlierJournalVectorChecks) {
    const std::string text = document(), said = "old data 8 zero bytes: `0x";
    size_t at = text.find(said);
    ASSERT_NE(at, std::string::npos);
    uint32_t documented =
        static_cast<uint32_t>(std::stoul(text.substr(at + said.size(), 8), nullptr, 16));
    const Bytes data{0x2A, 0, 0x42, 0x6F, 0x62, 0, 0, 0};
    for (uint32_t sum : {documented, documented ^ 1}) {
        HeaderFields h;
        h.reclen = 8;
        h.nrec = 1;
        h.dirty = 0xFFFF;
        h.eod = 0xE0;
        h.keys = {{0, ISAM_KEY_UNSIGNED, 0, 2}};
        Bytes dat = header_bytes(h);
        dat.resize(0xD0);
        append(dat, frame_bytes(ISAM_LIVE, Bytes(8, 0)));
        Bytes entry{'i', 'j', 'n', '4', 0xD0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0};
        put32(entry, 12, sum);
        append(entry, data);
        append(entry, Bytes(8, 0));
        append(dat, entry);
        write_file("demo.dat", dat);
        io::Folder here;
        io::Owned file(io::open(here, "demo.dat", io::Mode::read));
        IsamFile header{};
        header.eod = 0xE0;
        auto verdict = isam::judge_journal(file.get(), header);
        EXPECT_EQ(verdict == isam::JournalVerdict::complete, sum == documented) << sum;
    }
}

}  // namespace
}  // namespace isamtest
