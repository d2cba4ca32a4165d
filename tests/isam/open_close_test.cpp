// SPDX-License-Identifier: MIT
// Opening (with its refusals), closing, flushing, reopening and the handle's accessors.
#include "isam_test_util.h"

namespace isamtest {
namespace {

// A valid header: fixed records of 8 bytes, one 4-byte key.
HeaderFields good_header() {
    // An index entry for this key takes 8 bytes, the 4 key bytes and a 4-byte frame offset; the
    // limits on maxrec and koffset in the table below follow from these numbers.
    HeaderFields h;
    h.reclen = 8;
    h.keys = {{0, ISAM_KEY_BYTES, 0, 4}};
    return h;
}

struct OpenCase {
    const char *what;
    void (*change)(HeaderFields &);
    uint16_t status;
};

// Limits are tried from both sides: 8192 entries of 8 bytes make 65536 and are refused, 8191 make
// 65528 and open. A 4-byte key at offset 5 would end at byte 9 of an 8-byte record and is refused;
// at offset 4 it ends at 8 and opens. Cases with two faults at once fix which check comes first.
const OpenCase kOpenCases[] = {
    {"valid", [](HeaderFields &) {}, ISAM_OKAY},
    {"no magic", [](HeaderFields &h) { h.magic = "isma"; }, ISAM_CANNOT_OPEN},
    {"magic checked before dirty",
     [](HeaderFields &h) {
         // The magic is compared with its case, so capitals fail. With dirty set as well,
         // ISAM_CANNOT_OPEN instead of ISAM_FILE_DIRTY shows which of the two is tested first.
         h.magic = "ISAM";
         h.dirty = 1;
     },
     ISAM_CANNOT_OPEN},
    {"dirty 1", [](HeaderFields &h) { h.dirty = 1; }, ISAM_FILE_DIRTY},
    {"dirty 0xFFFF", [](HeaderFields &h) { h.dirty = 0xFFFF; }, ISAM_FILE_DIRTY},
    {"dirty checked before invariants",
     [](HeaderFields &h) {
         h.dirty = 0xFFFF;
         h.nkeys = 11;
     },
     ISAM_FILE_DIRTY},
    {"nkeys 11", [](HeaderFields &h) { h.nkeys = 11; }, ISAM_CANNOT_OPEN},
    {"nkeys 10", [](HeaderFields &h) { h.keys.resize(10, h.keys[0]); }, ISAM_OKAY},
    {"ktype 6", [](HeaderFields &h) { h.keys[0].ktype = 6; }, ISAM_CANNOT_OPEN},
    {"klen 0", [](HeaderFields &h) { h.keys[0].klen = 0; }, ISAM_CANNOT_OPEN},
    {"page key of 5 bytes",
     [](HeaderFields &h) {
         // Five bytes still fit the 8-byte record, so the refusal comes from a minimum of the key
         // type itself; the next case opens with 6.
         h.keys[0] = {0, ISAM_KEY_PAGE, 0, 5};
     },
     ISAM_CANNOT_OPEN},
    {"page key of 6 bytes",
     [](HeaderFields &h) {
         h.keys[0] = {0, ISAM_KEY_PAGE, 0, 6};
     },
     ISAM_OKAY},
    {"nrec above maxrec", [](HeaderFields &h) { h.nrec = 11; }, ISAM_CANNOT_OPEN},
    {"nrec at maxrec",
     [](HeaderFields &h) {
         h.nrec = 10;
         h.eod = 216;
     },
     ISAM_OKAY},
    // Every entry of the test's index names the frame at 208, whose head needs eod 216.
    {"an entry's frame past eod",
     [](HeaderFields &h) {
         h.nrec = 1;
         h.eod = 215;
     },
     ISAM_CANNOT_OPEN},
    {"entry array of 65536 bytes", [](HeaderFields &h) { h.maxrec = 8192; }, ISAM_CANNOT_OPEN},
    {"entry array of 65528 bytes", [](HeaderFields &h) { h.maxrec = 8191; }, ISAM_OKAY},
    {"eod 207", [](HeaderFields &h) { h.eod = 207; }, ISAM_CANNOT_OPEN},
    {"key beyond the record", [](HeaderFields &h) { h.keys[0].koffset = 5; }, ISAM_CANNOT_OPEN},
    {"key ends at the record's end", [](HeaderFields &h) { h.keys[0].koffset = 4; }, ISAM_OKAY},
    {"any key offset with variable length",
     [](HeaderFields &h) {
         // A reclen of 0 means variable length. There is then no fixed record end to hold the key
         // against, so offset 500 passes where 5 was refused before.
         h.reclen = 0;
         h.keys[0].koffset = 500;
     },
     ISAM_OKAY},
    {"slots beyond nkeys are ignored",
     [](HeaderFields &h) {
         // A length of 0 is refused in a slot that counts; with nkeys at 1 this second slot is not
         // looked at.
         h.keys.push_back({0, 9, 0, 0});
         h.nkeys = 1;
     },
     ISAM_OKAY},
};

class OpenRefusalTest : public TempDirTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenRefusalTest, RefusesInOrderAndLeavesFilesAsTheyWere) {
    Bytes dat = header_bytes(good_header());
    HeaderFields h = good_header();
    GetParam().change(h);
    dat = header_bytes(h);
    // A file shorter than its eod is refused for that alone. Filling up with zeros to an eod of
    // 215 or 216 keeps that check out of the way, so the case meets the rule it is named for. An
    // eod of 207 lies inside the header and adds nothing.
    if (h.eod > dat.size() && h.eod < 4096) dat.resize(h.eod, 0);  // the frames up to eod
    Bytes idx;  // enough entries for every case, each naming the frame at 208
    for (int i = 0; i < 100; ++i)
        append(idx, entry_bytes({0, 0, 0, 0}, 208));
    write_file("t.dat", dat);
    write_file("t.idx", idx);

    IsamFile f{};
    isam_open(&f, "t");
    EXPECT_EQ(isam_status, GetParam().status);
    // An accepted file is closed, and closing writes the header again, so the byte comparisons
    // below apply to refusals.
    if (isam_status == ISAM_OKAY) {
        EXPECT_EQ(isam_close(&f), ISAM_OKAY);
        return;
    }
    EXPECT_EQ(f.stream, nullptr);
    for (const IsamKey &k : f.keys)
        EXPECT_EQ(k.index, nullptr);
    EXPECT_EQ(read_file("t.dat"), dat);
    EXPECT_EQ(read_file("t.idx"), idx);
}

INSTANTIATE_TEST_SUITE_P(Headers, OpenRefusalTest, ::testing::ValuesIn(kOpenCases),
                         [](const auto &info) {
                             // GoogleTest needs names that are unique and free of blanks and
                             // punctuation. "dirty 0xFFFF" becomes "dirty0xFFFF", so two cases
                             // must differ in more than the characters dropped here.
                             std::string name;
                             for (const char *c = info.param.what; *c; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             }
                             return name;
                         });

class OpenTest : public RowFileTest {
   protected:
    // A clean file of two fixed rows, closed.
    void make_rows() {
        create_open();
        insert(row(1, "a"));
        insert(row(2, "b"));
        // A failed ASSERT leaves this helper but not the test that called it, which would run on
        // with the file not properly closed.
        ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    }
};

TEST_F(OpenTest, MissingDataFileLeavesTheHandleUntouched) {
    // Marker values: if isam_open cleared the handle or stored the name before it had found the
    // data file, they would be gone.
    f.nrec = 77;
    std::strcpy(f.name, "keep");
    isam_open(&f, "nothing");
    EXPECT_EQ(isam_status, ISAM_FILE_NOT_FOUND);
    EXPECT_EQ(f.nrec, 77);
    EXPECT_STREQ(f.name, "keep");
}

TEST_F(OpenTest, ShortHeaderMissingOrShortIndexIsRefused) {
    make_rows();
    Bytes dat = read_file("rows.dat");
    Bytes idx = read_file("rows.idx");
    struct {
        Bytes dat;
        bool has_idx;
        Bytes idx;
    } cases[] = {
        {Bytes(dat.begin(), dat.begin() + 207), true, idx},  // header cut short
        {Bytes(), true, idx},                                // empty data file
        {dat, false, idx},                                   // no index file
        {dat, true, Bytes(idx.begin(), idx.end() - 1)},      // last key's entries short
    };
    // Each round breaks a single thing. The header has 208 bytes, so 207 is one too few; two rows
    // need 2 * (6 + 12 + 6) = 48 index bytes, and the last case leaves 47.
    for (const auto &c : cases) {
        write_file("rows.dat", c.dat);
        fs::remove("rows.idx");
        if (c.has_idx) write_file("rows.idx", c.idx);
        isam_open(&f, "rows");
        EXPECT_EQ(isam_status, ISAM_CANNOT_OPEN);
        EXPECT_EQ(f.stream, nullptr);
        EXPECT_EQ(read_file("rows.dat"), c.dat);
    }
}

TEST_F(OpenTest, MissingIndexIsRefusedEvenWithoutRecords) {
    create_open();
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    fs::remove("rows.idx");
    isam_open(&f, "rows");
    EXPECT_EQ(isam_status, ISAM_CANNOT_OPEN);
    // The data file was found before the index was missed, so the handle already carries its name,
    // unlike the handle of a missing data file.
    EXPECT_STREQ(f.name, "rows.dat");
}

TEST_F(OpenTest, FileWithoutRoomOpensAndRefusesEveryInsert) {
    create_open(kRowSize, 0);
    Bytes r = row(1, "a");
    isam_access(&f, r.data(), kRowSize, 0, ISAM_INSERT);
    EXPECT_EQ(isam_status, ISAM_FILE_FULL);
    EXPECT_EQ(fs::file_size("rows.dat"), 208u);
}

TEST_F(OpenTest, OpeningSetsEveryPositionAndLengthToZero) {
    make_rows();
    isam_open(&f, "rows");
    access(0, ISAM_LAST);
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(f.keys[k].pos, 0);
        EXPECT_EQ(f.keys[k].curlen, 0);
    }
}

TEST_F(OpenTest, UpperCaseCopyIsFoundByItsDosName) {
    make_rows();
    fs::create_directory("KOMDAT");
    fs::rename("rows.dat", "KOMDAT/OCSPAGES.DAT");
    fs::rename("rows.idx", "KOMDAT/OCSPAGES.IDX");
    isam_open(&f, "KOMDAT\\ocspages");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(scan(0), (std::vector<int>{1, 2}));
    insert(row(3, "c"));
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    // The index was saved into the existing upper-case file, not into a new one.
    int files = 0;
    for (const auto &e : fs::directory_iterator("KOMDAT")) {
        ++files;
        EXPECT_TRUE(e.path().filename() == "OCSPAGES.DAT" || e.path().filename() == "OCSPAGES.IDX");
    }
    EXPECT_EQ(files, 2);
    // Three records, each with entries of 6, 12 and 6 bytes under the three keys, make 72 bytes;
    // 48 would mean that the insert never reached this file.
    EXPECT_EQ(fs::file_size("KOMDAT/OCSPAGES.IDX"), 3u * (6 + 12 + 6));
}

TEST_F(OpenTest, ClosedHandleIsRefusedByEveryOperation) {
    create_open();
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    // Reset before each call, so that close, flush and reopen-close must each raise the status
    // themselves and not pass on the one left by the call before.
    isam_status = ISAM_OKAY;
    EXPECT_EQ(isam_close(&f), 0);
    EXPECT_EQ(isam_status, ISAM_FILE_NOT_OPEN);
    isam_status = ISAM_OKAY;
    EXPECT_EQ(isam_flush(&f), 0);
    EXPECT_EQ(isam_status, ISAM_FILE_NOT_OPEN);
    isam_status = ISAM_OKAY;
    EXPECT_EQ(isam_reopen_close(&f), 0);
    EXPECT_EQ(isam_status, ISAM_FILE_NOT_OPEN);
}

// Closing a file that was only read writes the header and nothing else; a flush of a
// clean file writes nothing at all.
TEST_F(OpenTest, CleanCloseRewritesOnlyTheHeaderAndCleanFlushNothing) {
    make_rows();
    isam_open(&f, "rows");
    access(0, ISAM_FIRST);
    fs::remove("rows.idx");
    Bytes dat = read_file("rows.dat");
    Bytes scribbled = dat;
    // Flips one header byte on disk while the handle keeps its own copy. The flush must leave the
    // changed byte, and the close must put the old value back, which shows which of them wrote the
    // header.
    scribbled[kKeys + kKattr] ^= 0xFF;
    write_file("rows.dat", scribbled);

    EXPECT_EQ(isam_flush(&f), ISAM_OKAY);
    EXPECT_EQ(read_file("rows.dat"), scribbled);
    EXPECT_FALSE(fs::exists("rows.idx"));

    EXPECT_EQ(isam_close(&f), ISAM_OKAY);
    Bytes after = read_file("rows.dat");
    EXPECT_EQ(after[kKeys + kKattr], dat[kKeys + kKattr]);
    EXPECT_EQ(Bytes(after.begin() + 208, after.end()), Bytes(dat.begin() + 208, dat.end()));
    EXPECT_FALSE(fs::exists("rows.idx"));
}

TEST_F(OpenTest, FlushOfChangesSavesTheIndexAndKeepsTheHandleOpen) {
    make_rows();
    isam_open(&f, "rows");
    // Id 0 sorts before 1 and 2, but its frame goes to the end of the data, at 208 + 2 * 20 = 248.
    // That is why the first index entry below points at the last frame.
    insert(row(0, "z"));
    EXPECT_EQ(isam_flush(&f), ISAM_OKAY);
    EXPECT_EQ(f.dirty, 0);
    Bytes dat = read_file("rows.dat");
    EXPECT_EQ(get16(dat, kDirty), 0);
    EXPECT_EQ(get16(dat, kNrec), 3);
    Bytes idx = read_file("rows.idx");
    ASSERT_EQ(idx.size(), 3u * (6 + 12 + 6));
    EXPECT_EQ(get16(idx, 0), 0);  // key 0's first entry: id 0, in the new frame
    EXPECT_EQ(get32(idx, 2), 248u);
    EXPECT_EQ(scan(0), (std::vector<int>{0, 1, 2}));
}

TEST_F(OpenTest, RecordLengthIsTheFixedLengthOrTheKeysCurrentLength) {
    create_open(64);
    for (int16_t key : {0, 2, 9, -1, 300})
        EXPECT_EQ(isam_record_length(&f, key), 64);
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);

    create_open(0);
    Bytes longer = row(1, "a");
    longer.resize(30);
    insert(longer);
    Bytes buf(40, 0);
    isam_access(&f, buf.data(), 40, 1, ISAM_FIRST);
    // Set by hand so that keys 0 and 1 hold different lengths, 5 and 30; a function that kept one
    // length for the whole file would fail one of the two checks.
    f.keys[0].curlen = 5;
    isam_status = ISAM_END_OF_FILE;
    EXPECT_EQ(isam_record_length(&f, 1), 30);
    EXPECT_EQ(isam_record_length(&f, 0), 5);
    EXPECT_EQ(isam_record_length(&f, -1), 0);
    EXPECT_EQ(isam_record_length(&f, 10), 0);
    EXPECT_EQ(isam_record_count(&f), 1);
    EXPECT_EQ(isam_record_max(&f), 20);
    EXPECT_EQ(isam_status, ISAM_END_OF_FILE);  // the accessors leave it alone
}

TEST_F(OpenTest, ReopenCloseSavesThroughAFreshStream) {
    make_rows();
    isam_open(&f, "rows");
    insert(row(3, "c"));
    EXPECT_EQ(isam_reopen_close(&f), ISAM_OKAY);
    EXPECT_EQ(f.stream, nullptr);
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(scan(0), (std::vector<int>{1, 2, 3}));
}

TEST_F(OpenTest, ReopenCloseWithoutTheDataFileKeepsTheHandleOpen) {
    make_rows();
    isam_open(&f, "rows");
    // The rename does not disturb the stream that is open, but a fresh one can't be opened under
    // the old name. The call must find that out before it gives up the stream it has.
    fs::rename("rows.dat", "away.dat");
    EXPECT_EQ(isam_reopen_close(&f), 0);
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    ASSERT_NE(f.stream, nullptr);
    EXPECT_EQ(scan(0), (std::vector<int>{1, 2}));  // the old stream still serves
    fs::rename("away.dat", "rows.dat");
    EXPECT_EQ(isam_close(&f), ISAM_OKAY);
}

}  // namespace
}  // namespace isamtest
