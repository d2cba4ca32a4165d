// SPDX-License-Identifier: MIT
// isamtool info and check as processes: what they report of clean, dirty and damaged
// files, and that they leave every file as it was.
#include <functional>

#include "tool_test_util.h"

namespace tooltest {
namespace {

using InspectTest = RowsTest;

// The expected numbers follow from the layout of the file that make_rows builds. Frames start at
// 208 and take 20 bytes, an 8-byte frame header and a 12-byte record, so five frames end at eod
// 308. The frames at 228 and 268 are free, which gives 40 free bytes. Each of the 3 records has
// one entry per key, made of the key's bytes and a 4-byte offset: 3 * (6 + 12 + 6) = 72 bytes of
// index.
TEST_F(InspectTest, InfoShowsHeaderKeysCountsAndFreeSpace) {
    make_rows();
    Outcome run = isamtool({"info", "rows"});
    ASSERT_EQ(run.code, 0) << run.err;
    // Each line is searched for by itself, so the order of the lines and any further ones in the
    // output don't matter.
    for (const char *line :
         {"state        clean\n", "reclen       12\n", "maxrec       20\n", "nrec         3\n",
          "freehead     268\n", "eod          308\n", "keys         3\n",
          "  key 0      signed   offset 0, length 2, attr 0x0011\n",
          "  key 1      nocase   offset 2, length 8, attr 0x0022\n",
          "  key 2      unsigned offset 10, length 2, attr 0x0033\n",
          "frames       3 live, 2 free (40 free bytes)\n", "data file    rows.dat, 308 bytes\n",
          "index file   rows.idx, 72 bytes\n"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
    }
}

// The header's name reads as written, a DOS name with its backslash and code page 437
// letters (only control characters in \xNN); the files are named as they are on disk,
// whatever case the base name was given in.
TEST_F(InspectTest, InfoNamesTheFilesAsTheyAreOnDisk) {
    fs::create_directory("KOMDAT");
    ASSERT_EQ(isamtool({"create", "KOMDAT\\ocspages", "--maxrec", "5", "--key", "page:0:6"}).code,
              0);
    // After the renames the names on disk differ in case both from the name kept in the header and
    // from the base name asked for below, so the output shows which of the two each line was taken
    // from.
    fs::rename("KOMDAT/ocspages.dat", "KOMDAT/OCSPAGES.DAT");
    fs::rename("KOMDAT/ocspages.idx", "KOMDAT/OCSPAGES.IDX");
    Outcome run = isamtool({"info", "komdat\\ocspages"});
    ASSERT_EQ(run.code, 0) << run.err;
    for (const char *line :
         {"name         KOMDAT\\ocspages.dat\n", "data file    KOMDAT/OCSPAGES.DAT, 208 bytes\n",
          "index file   KOMDAT/OCSPAGES.IDX, 0 bytes\n"}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
    }
    // The JSON form keeps the same distinction: the top-level name is the header's, the one under
    // data_file is the name on disk.
    Json j = Json::parse(isamtool({"info", "komdat\\ocspages", "--json"}).out);
    EXPECT_EQ(j["name"], "KOMDAT\\ocspages.dat");
    EXPECT_EQ(j["data_file"]["name"], "KOMDAT/OCSPAGES.DAT");

    Bytes dat = read_file("KOMDAT/OCSPAGES.DAT");
    const char name[] = "KOMDAT\\M\x81ll\x01.dat";  // a u with umlaut, a control character
    // The name starts at byte 8 of the header. sizeof counts the terminating NUL, which has to be
    // copied too: the new name has 16 characters and the old one 19, so without it the old name's
    // last three would show behind the new one.
    std::copy(name, name + sizeof name, dat.begin() + 8);
    write_file("KOMDAT/OCSPAGES.DAT", dat);
    EXPECT_NE(isamtool({"info", "KOMDAT\\OCSPAGES"})
                  .out.find("name         KOMDAT\\M\u00fcll\\x01.dat\n"),
              std::string::npos);
}

// The base name may carry either extension, and its case need not match.
TEST_F(InspectTest, CleanFileChecksOk) {
    make_rows();
    for (const char *base : {"rows", "rows.dat", "ROWS.IDX"}) {
        Outcome run = isamtool({"check", base});
        EXPECT_EQ(run.code, 0) << base;
        EXPECT_EQ(run.out, "ok\n") << base;
        EXPECT_EQ(run.err, "") << base;
    }
}

// A program killed after an insert: the header names its log, which no live writer
// holds, and the index file lags behind the frames read through that log.
TEST_F(InspectTest, DirtyFileIsCheckedFromItsFramesAndReportedDirty) {
    make_dirty();
    Outcome check = isamtool({"check", "rows"});
    EXPECT_EQ(check.code, 1);
    // Position 0 means that the dirty state is reported ahead of everything else.
    EXPECT_EQ(check.out.find("file is dirty"), 0u) << check.out;
    // The stale index file is not held against it: the frames are whole.
    EXPECT_NE(check.out.find("\n1 problem found\n"), std::string::npos) << check.out;
    Outcome info = isamtool({"info", "rows"});
    EXPECT_EQ(info.code, 0);
    EXPECT_NE(info.out.find("state        dirty\n"), std::string::npos);
    // Compared with the 3 live and 2 free frames of make_rows, the added record sits in a frame
    // that was free. The count comes out right only if the frames are read through the log.
    EXPECT_NE(info.out.find("frames       4 live, 1 free"), std::string::npos) << info.out;
}

// One way to spoil the files of make_rows: apply edits them in the current folder, and name only
// labels a failed expectation.
struct Damage {
    const char *name;
    std::function<void()> apply;
    const char *problem;  // a part of the line that check must print
};

// The offsets in the cases rest on the layout of make_rows: live frames at 208, 248 and 288, and a
// free list that runs from 268 to 228. In a frame, the link is at +0, the length at +4 and the
// record at +8. In the index, key 0 starts at byte 0, key 1 at 18 and key 2 at 54. A change to
// make_rows therefore means working these numbers out again.
TEST_F(InspectTest, CheckNamesEachKindOfDamage) {
    const Damage cases[] = {
        {"index out of order",
         [] {
             // An entry of key 0 is 6 bytes, 2 of key and 4 of offset. Swapping whole entries
             // leaves each pointing to its own record, so the order alone is wrong.
             Bytes idx = read_file("rows.idx");  // key 0: swap entries 0 and 1
             std::swap_ranges(idx.begin(), idx.begin() + 6, idx.begin() + 6);
             write_file("rows.idx", idx);
         },
         "key 0: entries 0 and 1 are out of order"},
        {"entry into a free frame", [] { patch32("rows.idx", 54 + 2, 268); },
         "key 2 entry 0 (record 268): points into a free frame"},
        {"entry off a frame start", [] { patch32("rows.idx", 2, 209); },
         "key 0 entry 0 (record 209): not the start of a frame"},
        {"two entries for one record", [] { patch32("rows.idx", 6 + 2, 208); },
         "a second entry for the same record"},
        {"record without an entry", [] { patch32("rows.idx", 6 + 2, 208); },
         "key 0: the record at 248 has no entry"},
        {"key bytes not the record's", [] { patch16("rows.dat", 208 + 8 + 2, 'E'); },
         "key 1 entry 2 (record 208): key bytes differ from the record's own"},
        {"cycle in the free list", [] { patch32("rows.dat", 228, 268); },
         "free list (frame 228 -> 268): has a cycle back to the frame at 268"},
        {"free list into a live frame", [] { patch32("rows.dat", 228, 248); },
         "free list (frame 228 -> 248): reaches the live frame at 248"},
        {"free list out of the frames", [] { patch32("rows.dat", kFreehead, 5000); },
         "free list (freehead -> 5000): leaves the frames between 208 and eod 308"},
        {"free frame off the list", [] { patch32("rows.dat", kFreehead, 228); },
         "free frame at 268 is not on the free list"},
        {"frame past eod", [] { patch32("rows.dat", kEod, 300); },
         "frame at 288: runs past eod 300 (ends at 308)"},
        {"frame longer than the rest", [] { patch32("rows.dat", 288 + 4, 20); },
         "frame at 288: runs past eod 308 (ends at 316)"},
        {"frame past the file's end",
         [] {
             // Both values have to change. With length 50 the last frame ends at 288 + 8 + 50 =
             // 346; against the old eod of 308 it would be reported as running past eod, while an
             // eod of 400 leaves the file's real end at 308 as the limit it breaks.
             patch32("rows.dat", kEod, 400);
             patch32("rows.dat", 288 + 4, 50);
         },
         "frame at 288: runs past the end of the data file (ends at 346)"},
        {"eod past the file's end", [] { patch32("rows.dat", kEod, 400); },
         "eod 400 lies past the end of the data file (308 bytes)"},
        {"wrong nrec", [] { patch16("rows.dat", kNrec, 4); }, "nrec is 4 but 3 frames are live"},
        {"index file too short", [] { fs::resize_file("rows.idx", 71); },
         "index file has 71 bytes, expected 72"},
        {"index file missing", [] { fs::remove("rows.idx"); }, "index file rows.idx is missing"},
        {"nrec above maxrec", [] { patch16("rows.dat", kMaxrec, 2); }, "nrec 3 is above maxrec 2"},
        {"bad compare type", [] { patch16("rows.dat", kKeys + 2 * kSlot + kKtype, 6); },
         "key 2: compare type 6 is above 5"},
    };
    for (const Damage &d : cases) {
        // The files are built anew for each case, since the one before may have patched, shortened
        // or removed them.
        make_rows();
        d.apply();
        Outcome run = isamtool({"check", "rows"});
        EXPECT_EQ(run.code, 1) << d.name;
        // One edit can cause several problems, as when an entry redirected to 208 is a duplicate
        // there and leaves the record at 248 without one. So only the expected line is looked for,
        // not the whole output.
        EXPECT_NE(run.out.find(d.problem), std::string::npos) << d.name << ":\n" << run.out;
        // This matches the closing count in both its forms, "1 problem found" and "problems
        // found".
        EXPECT_NE(run.out.find(" found\n"), std::string::npos) << d.name;
    }
}

// Each of the 300 entries gives two problems: it points to no frame start, and its record is left
// without an entry. Of these 600, 100 are printed and 500 only counted.
TEST_F(InspectTest, ManyProblemsArePrintedCappedWithTheirCount) {
    IsamDef d = row_def("rows", kRowSize, 1000);
    // With a single key the index holds nothing but 6-byte entries, so entry e starts at e * 6 and
    // its offset at e * 6 + 2.
    d.nkeys = 1;
    isam_create(&d);
    isam_open(&f, "rows");
    for (int16_t id = 0; id < 300; ++id)
        insert(row(id, "x"));
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    Bytes idx = read_file("rows.idx");  // every entry points one byte off its record
    for (size_t e = 0; e < 300; ++e)
        put32(idx, e * 6 + 2, get32(idx, e * 6 + 2) + 1);
    write_file("rows.idx", idx);

    Outcome run = isamtool({"check", "rows"});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.out.find("\n... and 500 more\n600 problems found\n"), std::string::npos)
        << run.out.substr(run.out.size() - 200);
}

// Exit code 2 stands for files that cannot be opened as a record file, apart from 1 for problems
// found in one that can. The four bases are a file that does not exist, one shorter than the 208
// bytes before the first frame, one long enough but with foreign content, and a folder in the data
// file's place.
TEST_F(InspectTest, UnreadableFilesExitTwo) {
    write_file("short.dat", Bytes(100, 'i'));
    write_file("alien.dat", Bytes(400, 'x'));
    fs::create_directory("folder.dat");
    for (const char *base : {"missing", "short", "alien", "folder"}) {
        for (const char *command : {"info", "check", "dump", "compact"}) {
            Outcome run = isamtool({command, base});
            EXPECT_EQ(run.code, 2) << command << " " << base;
            EXPECT_EQ(run.err.rfind("isamtool: ", 0), 0u) << run.err;
        }
    }
    // The compact runs above must not leave their temporary file behind when they fail.
    EXPECT_FALSE(fs::exists("isam.tmp"));
}

// info, check and dump only read, whatever state the file is in.
TEST_F(InspectTest, ReadingCommandsNeverChangeAFile) {
    const std::vector<std::vector<std::string>> commands = {{"info", "rows"},
                                                            {"check", "rows"},
                                                            {"dump", "rows"},
                                                            {"dump", "rows", "--key", "1"},
                                                            {"dump", "rows", "--salvage"}};
    const std::pair<const char *, std::function<void()>> files[] = {
        {"clean", [this] { make_rows(); }},
        {"dirty", [this] { make_dirty(); }},
        {"damaged", [this] {
             make_rows();
             patch32("rows.dat", 228, 268);
         }}};
    for (const auto &[state, make] : files) {
        make();
        // The snapshot is taken once per state and covers the whole folder, so a file that a
        // command adds or removes counts as a change too.
        std::map<std::string, Bytes> before = directory_bytes();
        for (const auto &args : commands) {
            Outcome run = isamtool(args);
            // The exit code is left open otherwise, because check rightly fails on the dirty and
            // the damaged file.
            EXPECT_NE(run.code, -1);
            EXPECT_EQ(directory_bytes(), before) << state << ": " << args[0] << " " << args.back();
        }
    }
}

// Output that could not be written (a full disk here) makes every command fail, with a
// message on standard error, however the command itself went.
TEST_F(InspectTest, OutputThatCannotBeWrittenFailsEveryCommand) {
    make_rows();
    // This dump, written normally, is the input for the load command below.
    Outcome dump = isamtool({"dump", "rows"});
    ASSERT_EQ(dump.code, 0) << dump.err;
    const std::pair<std::vector<std::string>, std::string> commands[] = {
        {{"info", "rows"}, ""},
        {{"check", "rows"}, ""},
        {{"dump", "rows"}, ""},
        {{"dump", "rows", "--key", "1"}, ""},
        {{"dump", "rows", "--salvage"}, ""},
        {{"compact", "rows"}, ""},
        {{"create", "fresh", "--maxrec", "5", "--key", "signed:0:2"}, ""},
        {{"load", "copy"}, dump.out},
        {{"--help"}, ""},
        {{"--version"}, ""},
    };
    for (const auto &[args, input] : commands) {
        // The third argument sends standard output to /dev/full, where writes fail for want of
        // space. Standard error stays readable, so the message can be checked.
        Outcome run = isamtool(args, input, "/dev/full");
        // Commands that print very little, such as check with its "ok", must fail as well, so an
        // error that shows only when buffered output is flushed has to be noticed before exit.
        EXPECT_EQ(run.code, 1) << args[0] << " " << args.back();
        EXPECT_NE(run.err.find("isamtool: cannot write to standard output"), std::string::npos)
            << args[0] << " " << args.back() << ": " << run.err;
    }
}

}  // namespace
}  // namespace tooltest
