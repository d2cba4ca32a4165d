// SPDX-License-Identifier: MIT
// isamtool dump and load as processes: the dump's lines, salvage of dirty and damaged
// files, load's refusals, and a dump loaded and dumped again over every compare type.
#include "tool_test_util.h"

namespace tooltest {
namespace {

// A decoder of our own, so that the tool's encoder is checked against something else.
Bytes unbase64(const std::string &text) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Bytes out;
    uint32_t bits = 0;
    int count = 0;
    // Six bits come in per character and a byte goes out whenever eight are ready. For "AQBl" the
    // values are 0, 16, 1 and 37: after "Q" 12 bits are held and 16 >> 4 gives 1, after "B" 10 are
    // held and the byte is 0, after "l" it is 0x65. Padding ends the text, and leftover bits are
    // dropped.
    for (char c : text) {
        if (c == '=') break;
        bits = (bits << 6) | static_cast<uint32_t>(alphabet.find(c));
        count += 6;
        if (count >= 8) {
            count -= 8;
            // Bytes already given out are still in the upper bits; the cast to eight bits cuts
            // them off, so bits needs no masking.
            out.push_back(static_cast<uint8_t>(bits >> count));
        }
    }
    return out;
}

// Keeps the order of the dump, so that comparing two results checks the order of the records as
// well as their bytes.
std::vector<Bytes> dumped_records(const std::string &dump) {
    std::vector<Bytes> records;
    for (const std::string &d : dumped_data(dump))
        records.push_back(unbase64(d));
    return records;
}

using DumpTest = RowsTest;

// A frame is 8 bytes of header and the 12 of the record, so the frames lie 20 apart. The jumps
// from 208 to 248 and from 248 to 288 are the free frames at 228 and 268, which the dump leaves
// out.
TEST_F(DumpTest, DumpGivesTheDefinitionThenEveryRecordInFileOrKeyOrder) {
    make_rows();
    Outcome run = isamtool({"dump", "rows"});
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<Json> lines = json_lines(run.out);
    // The definition and three records.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], Json::parse(R"({"reclen":12,"maxrec":20,"nrec":3,"order":"file","keys":[
        {"type":"signed","offset":0,"length":2,"attr":17},
        {"type":"nocase","offset":2,"length":8,"attr":34},
        {"type":"unsigned","offset":10,"length":2,"attr":51}]})"));
    EXPECT_EQ(lines[1], Json::parse(R"({"offset":208,"length":12,"data":"AQBldmUAAAAAAGMA"})"));
    EXPECT_EQ(lines[2], Json::parse(R"({"offset":248,"length":12,"data":"AwBjYXJsAAAAAGEA"})"));
    EXPECT_EQ(lines[3], Json::parse(R"({"offset":288,"length":12,"data":"BQBBbm5hAAAAAF8A"})"));

    // Key 1 orders by name without case: Anna, carl, eve.
    Outcome by_name = isamtool({"dump", "rows", "--key", "1"});
    ASSERT_EQ(by_name.code, 0) << by_name.err;
    EXPECT_EQ(json_lines(by_name.out)[0]["order"], "key 1");
    EXPECT_EQ(
        dumped_data(by_name.out),
        (std::vector<std::string>{"BQBBbm5hAAAAAF8A", "AwBjYXJsAAAAAGEA", "AQBldmUAAAAAAGMA"}));
}

TEST_F(DumpTest, DirtyFileIsRefusedAndSalvagedFromItsFrames) {
    make_dirty();  // id 9 went into the free frame at 268
    Outcome plain = isamtool({"dump", "rows"});
    EXPECT_EQ(plain.code, 1);
    // Nothing at all on the output, so that a load fed from it cannot take a partial dump for a
    // whole one.
    EXPECT_EQ(plain.out, "");
    EXPECT_NE(plain.err.find("--salvage"), std::string::npos) << plain.err;

    Outcome salvage = isamtool({"dump", "rows", "--salvage"});
    ASSERT_EQ(salvage.code, 0) << salvage.err;
    EXPECT_EQ(json_lines(salvage.out)[0]["order"], "salvage");
    std::vector<Bytes> records = dumped_records(salvage.out);
    ASSERT_EQ(records.size(), 4u);
    // File order is 208, 248, 268, 288, so the record in the reused frame comes third although it
    // was written last.
    EXPECT_EQ(records[2], row(9, "zed", 9));

    // What was salvaged loads into a whole file.
    ASSERT_EQ(isamtool({"load", "saved"}, salvage.out).code, 0);
    EXPECT_EQ(isamtool({"check", "saved"}).out, "ok\n");
    EXPECT_EQ(dumped_records(isamtool({"dump", "saved"}).out), records);
}

// An update that a killed program left half written, with its journal entry past eod (built
// here as the format document lays it out): info calls the file dirty, as check does, and
// salvage reads the update from the entry, as compact completes it.
TEST_F(DumpTest, SalvageCompletesAPendingUpdateAsCompactDoes) {
    // The entry is 40 bytes: the tag, the frame's offset and the record's length, the checksum at
    // 12, the new record at 16 and the old one at 28. It goes behind the last frame while eod
    // stays at 308.
    make_rows();
    const uint32_t carl = 248;
    Bytes dat = read_file("rows.dat");
    // The 8 skipped bytes are the frame's header; offsets in the entry name the frame, not the
    // record in it.
    Bytes old(dat.begin() + carl + 8, dat.begin() + carl + 8 + kRowSize);
    Bytes image = row(3, "CARL", 7);
    Bytes fields(8, 0);
    put32(fields, 0, carl);
    put32(fields, 4, kRowSize);
    // 32-bit FNV-1a over the fields, the new and the old record, in that order; the tag and the
    // sum itself are left out. The product is meant to wrap at 32 bits, and a different order of
    // the parts gives a different sum.
    uint32_t sum = 2166136261u;
    for (const Bytes *part : {&fields, &image, &old}) {
        for (uint8_t b : *part)
            sum = (sum ^ b) * 16777619u;
    }
    Bytes entry = {'i', 'j', 'n', '4'};
    append(entry, fields);
    append(entry, Bytes(4, 0));
    put32(entry, 12, sum);
    append(entry, image);
    append(entry, old);
    // Six bytes cover the id and "CARL", so the frame now has the new name with the old number 97,
    // a record that is neither the old nor the new one.
    std::copy(image.begin(), image.begin() + 6, dat.begin() + carl + 8);  // torn in place
    append(dat, entry);
    write_file("rows.dat", dat);

    EXPECT_NE(isamtool({"info", "rows"}).out.find("state        dirty"), std::string::npos);
    // Salvage has to run before compact, which rewrites the file and leaves no pending entry to
    // read.
    Outcome salvage = isamtool({"dump", "rows", "--salvage"});
    ASSERT_EQ(salvage.code, 0) << salvage.err;
    std::vector<Bytes> records = dumped_records(salvage.out);
    // Still three: the entry past eod must not be taken for a further record.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], image);
    ASSERT_EQ(isamtool({"compact", "rows"}).code, 0);
    EXPECT_EQ(dumped_records(isamtool({"dump", "rows"}).out), records);
}

// A program that wrote the header only at its first change leaves later appends past eod.
TEST_F(DumpTest, SalvageOfADirtyFileGoesOnPastEodWhileFramesLookWhole) {
    make_rows();
    // Only the dirty mark is changed; eod stays at 308, exactly where the frame appended below
    // begins.
    patch16("rows.dat", kDirty, 1);
    Bytes dat = read_file("rows.dat");
    append(dat, frame_bytes(ISAM_LIVE, row(9, "zed", 9)));
    append(dat, Bytes{0x01, 0x02, 0x03});  // the end of a frame that never got written
    write_file("rows.dat", dat);

    Outcome run = isamtool({"dump", "rows", "--salvage"});
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<Json> lines = json_lines(run.out);
    // The definition, the three records below eod and the one at 308. The three stray bytes are
    // too few for a frame header and end the walk without making it a failure.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(
        lines[4],
        Json::parse(R"({"offset":308,"length":12,"data":"CQB6ZWQAAAAAAAkA","beyond_eod":true})"));
    EXPECT_FALSE(lines[3].contains("beyond_eod"));
}

TEST_F(DumpTest, SalvageStopsAtABrokenFrameWithWhatCameBefore) {
    make_rows();
    // With eod moved to 400 the last frame, ending at 288 + 8 + 50 = 346, lies below it. Only the
    // real file length of 308 shows that the frame is broken.
    patch32("rows.dat", kEod, 400);
    patch32("rows.dat", 288 + 4, 50);  // the last frame runs past the end of the file
    Outcome run = isamtool({"dump", "rows", "--salvage"});
    EXPECT_EQ(run.code, 1);
    // The two records before the break are still written out, although the exit code is 1.
    EXPECT_EQ(dumped_records(run.out), (std::vector<Bytes>{row(1, "eve", 99), row(3, "carl", 97)}));
    EXPECT_NE(run.err.find("salvage stopped: frame at 288"), std::string::npos) << run.err;
}

TEST_F(DumpTest, LoadRefusesToReplaceAFileUnlessForced) {
    make_rows();
    // Taken while the file is still whole, because a dirty one refuses a plain dump.
    std::string dump = isamtool({"dump", "rows"}).out;
    make_dirty();
    // Every file in the folder is compared, so a refused load may not leave a temporary file
    // behind either.
    std::map<std::string, Bytes> before = directory_bytes();
    Outcome refused = isamtool({"load", "rows"}, dump);
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("rows exists; use --replace"), std::string::npos) << refused.err;
    EXPECT_EQ(directory_bytes(), before);

    Outcome forced = isamtool({"load", "rows", "--force"}, dump);
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_EQ(forced.out, "loaded 3 records into rows\n");
    EXPECT_EQ(isamtool({"check", "rows"}).out, "ok\n");
}

using LoadInputTest = TempDirTest;

// Messages count lines and records from 1, blank lines included, but keys from 0. All cases load
// into the same name, so a file left by one would disturb the next.
TEST_F(LoadInputTest, DumpsThatCannotBeLoadedWholeTouchNoFile) {
    const std::string rows_def =
        R"({"reclen":12,"maxrec":2,"keys":[{"type":"signed","offset":0,"length":2}]})"
        "\n";
    const std::string rec = R"({"data":"AQBldmUAAAAAAGMA"})"
                            "\n";
    struct Case {
        std::string dump, message;
    } cases[] = {
        {"", "the dump is empty"},
        {"not json\n", "dump line 1: neither JSON nor the header row of a CSV dump"},
        {"{not json\n", "dump line 1: not JSON"},
        {"\n[1,2]\n", "dump line 2: the first line must be the file's definition"},
        {R"({"reclen":0,"maxrec":70000,"keys":[]})", "\"maxrec\" must be a number from 0 to 65535"},
        {R"({"reclen":0,"maxrec":5,"keys":[{"type":"weird","offset":0,"length":2}]})",
         "a key's \"type\" must be one of"},
        {R"({"reclen":0,"maxrec":5,"keys":[{"type":"bytes","offset":0,"length":2},7]})",
         "dump line 1: key 1 of \"keys\" must be a JSON object"},
        {R"({"reclen":0,"maxrec":5,"keys":[{"type":"page","offset":0,"length":4}]})",
         "the dump's definition: key 0: page key shorter than 6 bytes"},
        {rows_def + R"({"data":"A@B="})", "dump line 2: a record needs \"data\""},
        {rows_def + rec + R"({"length":3,"data":"AQBldmUAAAAAAGMA"})",
         "dump line 3: \"length\" differs"},
        {rows_def + R"({"data":"AQBl"})", "record 1 has 3 bytes, but reclen is 12"},
        {rows_def + rec + rec + rec, "3 records, but maxrec is 2"},
        {std::string(R"({"reclen":0,"maxrec":5,"keys":[{"type":"bytes","offset":2,"length":4}]})") +
             "\n" + R"({"data":"AQBl"})",
         "record 1 has 3 bytes, too few for its keys (6)"},
        {R"({"reclen":0,"maxrec":5,"keys":[]})"
         "\n" +
             rec,
         "a record file without keys cannot hold records"},
    };
    for (const Case &c : cases) {
        Outcome run = isamtool({"load", "new"}, c.dump);
        EXPECT_EQ(run.code, 1) << c.dump;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.dump << "\n" << run.err;
        // Also holds where the fault shows late, as with the third record over maxrec: the dump is
        // judged as a whole before either file is made.
        EXPECT_FALSE(fs::exists("new.dat") || fs::exists("new.idx")) << c.dump;
    }
}

// --- a dump loaded and dumped again, over every compare type ---

// Keys: signed 0:2, unsigned 2:2, none 4:1, nocase 5:6, bytes 11:3, page 14:6; records of
// any length from 20 bytes on, with many equal keys so that equal order shows.
Bytes six_record(int i) {
    // The tables have different lengths, so equal keys fall on different records from key to key.
    // Their values tell the compare types apart: 0xFFFF is the highest as unsigned but would be -1
    // as signed, "abc" and "ABC" are equal without case, and "_" lies between the upper and lower
    // case letters.
    const int16_t sig[] = {-300, -1, 0, 1, 300};
    const uint16_t uns[] = {0xFFFF, 1, 256, 1};
    const char *text[] = {"abc", "ABC", "ab", "_x", "Abd", ""};
    const uint8_t bytes[][3] = {{1, 2, 3}, {1, 2, 3}, {0xFF, 0, 0}, {0, 0, 1}};
    const uint32_t page[] = {255, 256, 65536};
    // The fields below cover bytes 0 to 19 and the rest keeps a filler that differs per record.
    // Lengths run from 20 to 24, for example 20 + 28 % 5 = 23 for i = 4, with record 3 at 1500 as
    // the one long exception.
    Bytes r(i == 3 ? 1500 : 20 + (i * 7) % 5, static_cast<uint8_t>(0xA0 + i));
    put16(r, 0, static_cast<uint16_t>(sig[i % 5]));
    put16(r, 2, uns[i % 4]);
    r[4] = static_cast<uint8_t>(i);
    // Clears the filler first, since the copy below brings no NUL: otherwise "abc" and "ABC" would
    // be followed by different bytes.
    std::memset(r.data() + 5, 0, 6);
    std::memcpy(r.data() + 5, text[i % 6], std::strlen(text[i % 6]));
    std::memcpy(r.data() + 11, bytes[i % 4], 3);
    r[14] = static_cast<uint8_t>(1 + i % 2);
    put32(r, 15, page[i % 3]);
    r[19] = static_cast<uint8_t>('A' + i % 2);
    return r;
}

class RoundTripTest : public TempDirTest {
   protected:
    // Fills the file "six" with 14 records and deletes two, which leaves the 12 that the test
    // counts on.
    void make_six() {
        Outcome made = isamtool({"create", "six", "--maxrec", "40", "--key", "signed:0:2:7",
                                 "--key", "unsigned:2:2", "--key", "none:4:1", "--key",
                                 "nocase:5:6", "--key", "bytes:11:3", "--key", "page:14:6:0xBEEF"});
        ASSERT_EQ(made.code, 0) << made.err;
        IsamFile f{};
        isam_open(&f, "six");
        ASSERT_EQ(isam_status, ISAM_OKAY);
        for (int i = 0; i < 14; ++i) {
            Bytes r = six_record(i);
            isam_access(&f, r.data(), static_cast<uint16_t>(r.size()), 0, ISAM_INSERT);
            ASSERT_EQ(isam_status, ISAM_OKAY);
        }
        for (int i = 0; i < 2; ++i) {  // the first two of key 2's order leave free frames
            Bytes r(2000);
            // Larger than the longest record, 1500 bytes, so whichever record comes first fits.
            isam_access(&f, r.data(), 2000, 2, ISAM_FIRST);
            isam_access(&f, r.data(), 2000, 2, ISAM_DELETE);
            ASSERT_EQ(isam_status, ISAM_OKAY);
        }
        ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    }

    // Every record in key k's order, read through the library.
    static std::vector<Bytes> scan(const char *base, int16_t k) {
        // The walk ends at the first status other than ISAM_OKAY, be it the end of the key or an
        // error, so callers check the number of records they get.
        IsamFile f{};
        isam_open(&f, base);
        std::vector<Bytes> records;
        Bytes r(2000);
        for (isam_access(&f, r.data(), 2000, k, ISAM_FIRST); isam_status == ISAM_OKAY;
             isam_access(&f, r.data(), 2000, k, ISAM_NEXT)) {
            // The buffer is reused and longer than any record; only the current record's own
            // length is copied, or old bytes would follow a short one.
            records.emplace_back(r.begin(), r.begin() + isam_record_length(&f, k));
        }
        isam_close(&f);
        return records;
    }
};

TEST_F(RoundTripTest, LoadedDumpGivesTheSameRecordsInTheSameKeyOrders) {
    make_six();
    Outcome dump = isamtool({"dump", "six"});
    ASSERT_EQ(dump.code, 0) << dump.err;
    Outcome load = isamtool({"load", "copy"}, dump.out);
    ASSERT_EQ(load.code, 0) << load.err;
    EXPECT_EQ(load.out, "loaded 12 records into copy\n");
    EXPECT_EQ(isamtool({"check", "copy"}).out, "ok\n");

    Outcome again = isamtool({"dump", "copy"});
    EXPECT_EQ(json_lines(again.out)[0], json_lines(dump.out)[0]);  // definition and count
    // Compared as decoded records and not as whole lines, because lines also carry offsets, and
    // the copy has no frames freed by deletes.
    EXPECT_EQ(dumped_records(again.out), dumped_records(dump.out));
    ASSERT_EQ(dumped_records(dump.out).size(), 12u);
    for (int16_t k = 0; k < 6; ++k) {
        std::string key = std::to_string(k);
        std::vector<Bytes> original = scan("six", k);
        // Without this count two scans that both stopped early could still agree.
        ASSERT_EQ(original.size(), 12u);
        // The library's scan of the original is the measure for the tool's dump of it, for the
        // scan of the copy and for the dump of the copy. The lists must match in order, so records
        // with equal keys have to keep their sequence through the load.
        EXPECT_EQ(dumped_records(isamtool({"dump", "six", "--key", key}).out), original) << k;
        EXPECT_EQ(scan("copy", k), original) << k;
        EXPECT_EQ(dumped_records(isamtool({"dump", "copy", "--key", key}).out), original) << k;
    }
}

}  // namespace
}  // namespace tooltest
