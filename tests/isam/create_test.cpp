// SPDX-License-Identifier: MIT
// Creating record files, and opening with creation of a missing file.
#include "isam_test_util.h"

namespace isamtest {
namespace {

using CreateTest = RowFileTest;

// Counts the entries directly in the working directory, without descending, so a subdirectory
// counts as one. The tests use relative names, so this sees whatever a creation left behind.
int files_here() {
    int n = 0;
    for (auto it = fs::directory_iterator("."); it != fs::directory_iterator(); ++it)
        ++n;
    return n;
}

TEST_F(CreateTest, NewFileIsAHeaderAndAnEmptyIndex) {
    IsamDef d{};
    d.name = "new";
    d.reclen = 100;
    d.maxrec = 300;
    d.nkeys = 2;
    // Key 1 covers bytes 50 to 99 and so ends exactly with the 100-byte record, the furthest a key
    // may reach.
    d.keys[0] = {0x1234, ISAM_KEY_PAGE, 2, 8};
    d.keys[1] = {0xFFFF, ISAM_KEY_NOCASE, 50, 50};
    isam_create(&d);
    ASSERT_EQ(isam_status, ISAM_OKAY);

    HeaderFields h;
    h.reclen = 100;
    h.maxrec = 300;
    h.keys = {{0x1234, ISAM_KEY_PAGE, 2, 8}, {0xFFFF, ISAM_KEY_NOCASE, 50, 50}};
    Bytes expected = header_bytes(h);
    // Seven bytes are the name without its terminator. The stored name carries the extension
    // although the definition gave only "new".
    std::memcpy(expected.data() + kName, "new.dat", 7);
    EXPECT_EQ(read_file("new.dat"), expected);  // every field without meaning is zero
    EXPECT_EQ(fs::file_size("new.idx"), 0u);

    isam_open(&f, "new");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(f.nrec, 0);
    EXPECT_EQ(f.dirty, 0);
    EXPECT_EQ(f.freehead, 0u);
    EXPECT_EQ(f.eod, 208u);
    // A zero-length index file still gives an open handle its index for the second key.
    EXPECT_NE(f.keys[1].index, nullptr);
}

// Each case edits a valid definition named "t", so the edit alone decides the status. The plain
// function pointer means that the lambdas cannot capture anything.
struct CreateCase {
    const char *what;
    void (*change)(IsamDef &);
    uint16_t status;
};

// Several limits are tested from both sides. The array cases work out at 12 bytes a record: 5461 *
// 12 = 65532 fits in 65535, while 5462 * 12 = 65544 does not.
const CreateCase kCreateCases[] = {
    {"name of 17", [](IsamDef &d) { d.name = "abcdefghijklmnopq"; }, ISAM_OKAY},
    {"name of 18", [](IsamDef &d) { d.name = "abcdefghijklmnopqr"; }, ISAM_OKAY},
    {"nkeys 10",
     [](IsamDef &d) {
         // Every slot repeats key 0, so all ten are valid and only the count is tested. Identical
         // keys are accepted.
         d.nkeys = 10;
         for (IsamKeyDef &k : d.keys)
             k = d.keys[0];
     },
     ISAM_OKAY},
    {"nkeys 11", [](IsamDef &d) { d.nkeys = 11; }, ISAM_UNSPECIFIED},
    {"nkeys 0", [](IsamDef &d) { d.nkeys = 0; }, ISAM_OKAY},
    {"ktype 6", [](IsamDef &d) { d.keys[1].ktype = 6; }, ISAM_UNSPECIFIED},
    {"klen 0", [](IsamDef &d) { d.keys[1].klen = 0; }, ISAM_UNSPECIFIED},
    {"page key of 5",
     [](IsamDef &d) {
         d.keys[1] = {0, ISAM_KEY_PAGE, 0, 5};
     },
     ISAM_UNSPECIFIED},
    {"page key of 6",
     [](IsamDef &d) {
         d.keys[1] = {0, ISAM_KEY_PAGE, 0, 6};
     },
     ISAM_OKAY},
    {"array above 65535", [](IsamDef &d) { d.maxrec = 5462; }, ISAM_UNSPECIFIED},
    {"array of 65532", [](IsamDef &d) { d.maxrec = 5461; }, ISAM_OKAY},
    {"key past the record", [](IsamDef &d) { d.keys[2].koffset = 11; }, ISAM_UNSPECIFIED},
    {"key past a variable record",
     [](IsamDef &d) {
         // With reclen 0 there is no fixed length to hold the key against, so the offset refused
         // in the case before is accepted here.
         d.reclen = 0;
         d.keys[2].koffset = 11;
     },
     ISAM_OKAY},
};

class CreateRefusalTest : public TempDirTest, public ::testing::WithParamInterface<CreateCase> {};

// A refused creation touches no file, not even an existing one of the same name.
TEST_P(CreateRefusalTest, RefusesWhatOpeningWouldRefuse) {
    IsamDef d = row_def("t");
    GetParam().change(d);
    isam_create(&d);
    EXPECT_EQ(isam_status, GetParam().status);
    // An accepted definition must also open, which keeps the checks of creation and opening in
    // step.
    if (GetParam().status == ISAM_OKAY) {
        IsamFile f{};
        isam_open(&f, d.name);
        EXPECT_EQ(isam_status, ISAM_OKAY);
        EXPECT_EQ(isam_close(&f), ISAM_OKAY);
        return;
    }
    // The refused cases keep the name "t", so the directory must be empty now, and after the
    // second attempt hold just the three-byte t.dat, with no t.idx beside it.
    EXPECT_EQ(files_here(), 0);
    write_file("t.dat", {1, 2, 3});
    isam_create(&d);
    EXPECT_EQ(read_file("t.dat"), (Bytes{1, 2, 3}));
    EXPECT_EQ(files_here(), 1);
}

// Test names may hold only letters and digits here, so "page key of 5" becomes "pagekeyof5".
// Descriptions must stay distinct once spaces are dropped, or two tests would share a name.
INSTANTIATE_TEST_SUITE_P(Definitions, CreateRefusalTest, ::testing::ValuesIn(kCreateCases),
                         [](const auto &info) {
                             std::string name;
                             for (const char *c = info.param.what; *c; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             }
                             return name;
                         });

TEST_F(CreateTest, CreatingOverAFileEmptiesIt) {
    create_open();
    insert(row(1, "a"));
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    IsamDef d = row_def("rows");
    isam_create(&d);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    // 208 bytes is the header alone, so the inserted row is gone.
    EXPECT_EQ(fs::file_size("rows.dat"), 208u);
    EXPECT_EQ(fs::file_size("rows.idx"), 0u);
}

TEST_F(CreateTest, CreationInAMissingDirectoryFails) {
    IsamDef d = row_def("nodir\\rows");
    isam_create(&d);
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    // Zero entries also rules out a file whose own name contains the backslash, and a directory
    // made on the way.
    EXPECT_EQ(files_here(), 0);
}

TEST_F(CreateTest, OpenOrCreateMakesOnlyWhatIsMissing) {
    IsamDef d = row_def("rows");
    isam_open_or_create(&f, &d);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    ASSERT_NE(f.stream, nullptr);
    insert(row(1, "a"));
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);

    isam_open_or_create(&f, &d);  // a clean file is only opened
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(isam_record_count(&f), 1);
    // This row stays unflushed: the handle remains open and dirty for the checks that follow.
    insert(row(2, "b"));

    IsamFile other{};  // the first handle is writing: the file is there, and only opened
    Bytes dat = read_file("rows.dat");
    isam_open_or_create(&other, &d);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(isam_record_count(&other), 1);  // as the last checkpoint left it
    EXPECT_EQ(isam_close(&other), ISAM_OKAY);
    EXPECT_EQ(read_file("rows.dat"), dat);

    // The same bytes opened without complaint as rows.dat, where a live writer accounts for the
    // dirty mark. Nobody is writing the copy, so it is reported dirty.
    write_file("dirty.dat", dat);  // as a writer that died left it: not replaced
    write_file("dirty.idx", read_file("rows.idx"));
    IsamDef dirty = row_def("dirty");
    isam_open_or_create(&other, &dirty);
    EXPECT_EQ(isam_status, ISAM_FILE_DIRTY);
    EXPECT_EQ(read_file("dirty.dat"), dat);

    // The length is that of a new empty file, so the size alone does not give the damage away.
    write_file("bad.dat", Bytes(208, 0));  // damaged: not replaced
    IsamDef bad = row_def("bad");
    isam_open_or_create(&other, &bad);
    EXPECT_EQ(isam_status, ISAM_CANNOT_OPEN);
    EXPECT_EQ(read_file("bad.dat"), Bytes(208, 0));
}

// Any name is the file used, whole: beside the file of its first 17 characters, a name of
// 18 and one of 100 make and open files of their own.
TEST_F(CreateTest, LongNamesAreTheirOwnFiles) {
    IsamDef d = row_def("abcdefghijklmnopq");
    isam_create(&d);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    Bytes seventeen = read_file("abcdefghijklmnopq.dat");
    // The first name only adds a letter to the 17-character one, so cutting it short would hit the
    // existing file.
    for (std::string name : {std::string("abcdefghijklmnopqr"), std::string(100, 'x')}) {
        SCOPED_TRACE(name.size());
        d = row_def(name.c_str());
        isam_open_or_create(&f, &d);
        ASSERT_EQ(isam_status, ISAM_OKAY);
        insert(row(1, "a"));
        EXPECT_EQ(isam_close(&f), ISAM_OKAY);
        isam_open(&f, name.c_str());
        ASSERT_EQ(isam_status, ISAM_OKAY);
        EXPECT_EQ(isam_record_count(&f), 1);
        EXPECT_EQ(isam_close(&f), ISAM_OKAY);
        // The handle is closed first, so the reorganization has the file to itself.
        isam_reorganize(name.c_str());
        EXPECT_EQ(isam_status, ISAM_OKAY);
    }
    EXPECT_EQ(read_file("abcdefghijklmnopq.dat"), seventeen);
    // Three names with a .dat and an .idx each make six. A leftover from the reorganizations would
    // raise the count.
    EXPECT_EQ(files_here(), 6);
}

}  // namespace
}  // namespace isamtest
