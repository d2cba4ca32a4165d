// SPDX-License-Identifier: MIT
// isamtool compact and create as processes, and the exit codes of bad arguments.
#include "tool_test_util.h"

namespace tooltest {
namespace {

using CompactTest = RowsTest;

TEST_F(CompactTest, CompactDropsFreeFramesKeepsRecordsAndReportsTheBytesRegained) {
    make_rows();
    std::string before = isamtool({"dump", "rows"}).out;
    Outcome run = isamtool({"compact", "rows"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out,
              "compacted rows: 3 records, data file 308 -> 268 bytes, 40 bytes regained\n");
    EXPECT_EQ(isamtool({"check", "rows"}).out, "ok\n");
    Outcome info = isamtool({"info", "rows"});
    EXPECT_NE(info.out.find("frames       3 live, 0 free (0 free bytes)\n"), std::string::npos);
    EXPECT_NE(info.out.find("freehead     0\n"), std::string::npos);
    EXPECT_EQ(dumped_data(isamtool({"dump", "rows"}).out), dumped_data(before));
}

TEST_F(CompactTest, CompactMakesADirtyFileWholeAgain) {
    make_dirty();
    ASSERT_EQ(isamtool({"compact", "rows"}).code, 0);
    EXPECT_EQ(isamtool({"check", "rows"}).out, "ok\n");
    EXPECT_EQ(dumped_data(isamtool({"dump", "rows"}).out).size(), 4u);
}

TEST_F(CompactTest, CompactOfBrokenFramesFailsAndKeepsTheFiles) {
    make_rows();
    patch32("rows.dat", 288 + 4, 20);  // the last frame runs past eod
    Bytes dat = read_file("rows.dat"), idx = read_file("rows.idx");
    Outcome run = isamtool({"compact", "rows"});
    EXPECT_EQ(run.code, 1);
    // The reason, and the way to keep the records that remain.
    EXPECT_NE(run.err.find("cannot compact rows: rows.dat is damaged: the frame at 288"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("isamtool dump --salvage rows | isamtool load rows --replace"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(read_file("rows.dat"), dat);
    EXPECT_EQ(read_file("rows.idx"), idx);
}

// A journal that compacting cannot use (here: not one the library writes) is named by
// check with the command that gets past it, which moves it aside and compacts.
TEST_F(CompactTest, ADamagedJournalIsMovedAsideByDropJournal) {
    make_rows();
    const Bytes garbage = {'X', 'Y', 'Z', 'W', 1, 2, 3};
    write_file("rows.jnl", garbage);
    Outcome check = isamtool({"check", "rows"});
    EXPECT_EQ(check.code, 1);
    EXPECT_NE(check.out.find("compact --drop-journal"), std::string::npos) << check.out;
    EXPECT_EQ(isamtool({"compact", "rows"}).code, 1);  // refused as before

    Outcome run = isamtool({"compact", "rows", "--drop-journal"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_FALSE(fs::exists("rows.jnl"));
    EXPECT_EQ(read_file("rows.jnl.bad"), garbage);
    EXPECT_EQ(isamtool({"check", "rows"}).out, "ok\n");

    write_file("rows.jnl", garbage);  // a second one never replaces the first set aside
    EXPECT_EQ(isamtool({"compact", "rows", "--drop-journal"}).code, 1);
    EXPECT_EQ(read_file("rows.jnl"), garbage);
}

// While another handle writes the file, the commands that read it read it as the writer's
// last checkpoint left it, whole and clean; compact, which needs the file alone, says it
// is in use and leaves it as it is. The writer's flush is a checkpoint: from then on its
// record is there for them.
TEST_F(CompactTest, AFileThatAnotherHandleWritesIsReadAsCheckpointedButNotCompacted) {
    make_rows();
    const std::string before = isamtool({"dump", "rows"}).out;
    isam_open(&f, "rows");
    Bytes r = row(7, "new");
    isam_access(&f, r.data(), kRowSize, 0, ISAM_INSERT);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(isamtool({"check", "rows"}).out, "ok\n");
    Outcome info = isamtool({"info", "rows"});
    EXPECT_EQ(info.code, 0) << info.err;
    for (const char *line : {"state        clean\n", "nrec         3\n", "eod          308\n"})
        EXPECT_NE(info.out.find(line), std::string::npos) << line << info.out;
    EXPECT_EQ(isamtool({"dump", "rows"}).out, before);

    const Bytes dat = read_file("rows.dat"), idx = read_file("rows.idx");
    Outcome compact = isamtool({"compact", "rows"});
    EXPECT_EQ(compact.code, 75);
    EXPECT_NE(compact.err.find("in use by another program"), std::string::npos) << compact.err;
    EXPECT_EQ(read_file("rows.dat"), dat);
    EXPECT_EQ(read_file("rows.idx"), idx);

    ASSERT_EQ(isam_flush(&f), ISAM_OKAY);
    EXPECT_EQ(isamtool({"check", "rows"}).out, "ok\n");
    EXPECT_EQ(dumped_data(isamtool({"dump", "rows"}).out).size(), 4u);
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
}

// --no-sync only leaves the forcing onto the disk out: every command that writes a record
// file writes the same bytes with it as without it, in a folder of its own each.
TEST_F(CompactTest, NoSyncWritesTheSameFiles) {
    make_rows();
    const std::string dump = isamtool({"dump", "rows"}).out;
    const std::string csv = isamtool({"dump", "rows", "--format", "csv"}).out;
    ASSERT_EQ(isamtool({"export", "rows", "--sqlite", "rows.db"}).code, 0);
    const std::pair<std::vector<std::string>, std::string> runs[] = {
        {{"create", "made", "--maxrec", "5", "--key", "bytes:0:4"}, ""},
        {{"create", "made", "--maxrec", "7", "--key", "signed:0:2", "--replace"}, ""},
        {{"load", "json"}, dump},
        {{"load", "json", "--replace", "--maxrec", "9"}, dump},
        {{"load", "csv", "--format", "csv"}, csv},
        {{"load", "sql", "--from-sqlite", "../rows.db"}, ""},
        {{"compact", "rows"}, ""},
    };
    std::map<std::string, Bytes> written[2];
    for (bool no_sync : {false, true}) {
        const fs::path folder = no_sync ? "unsynced" : "synced";
        fs::create_directory(folder);
        for (const char *file : {"rows.dat", "rows.idx"})
            fs::copy_file(file, folder / file);
        fs::current_path(folder);
        for (auto [args, input] : runs) {
            if (no_sync) args.push_back("--no-sync");
            Outcome run = isamtool(args, input);
            EXPECT_EQ(run.code, 0) << args[0] << " " << args[1] << ": " << run.err;
        }
        written[no_sync] = directory_bytes();
        fs::current_path("..");
    }
    EXPECT_EQ(written[false].size(), 10u);  // made, json, csv, sql and rows: .dat and .idx
    EXPECT_EQ(written[true], written[false]);
}

// A path longer than the header's 17 characters is reached from its folder, and a file's
// own name may be as long.
class LongPathTest : public CompactTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(LongPathTest, LongPathsWorkForEveryCommand) {
    fs::create_directories("a/rather/long/folder");
    const std::string base = GetParam();
    Outcome made =
        isamtool({"create", base, "--reclen", "4", "--maxrec", "5", "--key", "bytes:0:4"});
    ASSERT_EQ(made.code, 0) << made.err;
    ASSERT_TRUE(fs::exists(base + ".dat"));
    std::string dump =
        std::string(R"({"reclen":4,"maxrec":5,"keys":[{"type":"bytes","offset":0,)") +
        R"("length":4}]})" + "\n" + R"({"data":"AAECAw=="})" + "\n";
    EXPECT_EQ(isamtool({"load", base, "--force"}, dump).code, 0);
    EXPECT_EQ(isamtool({"compact", base}).code, 0);
    EXPECT_EQ(isamtool({"check", base}).out, "ok\n");
    EXPECT_EQ(dumped_data(isamtool({"dump", base}).out), std::vector<std::string>{"AAECAw=="});
    EXPECT_FALSE(fs::exists("isam.tmp"));
}

INSTANTIATE_TEST_SUITE_P(Names, LongPathTest,
                         ::testing::Values("a/rather/long/folder/rows",
                                           "a/rather/long/folder/rows_with_a_long_own_name",
                                           "rows_with_a_long_own_name"));

using CreateTest = TempDirTest;

TEST_F(CreateTest, CreateWritesTheDefinitionGiven) {
    Outcome run = isamtool({"create", "new", "--reclen", "30", "--maxrec", "100", "--key",
                            "page:0:6", "--key", "nocase:6:20:0x8001", "--key", "none:0:1"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "created new: reclen 30, maxrec 100, 3 keys\n");
    IsamFile f{};
    isam_open(&f, "new");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(f.reclen, 30);
    EXPECT_EQ(f.maxrec, 100);
    ASSERT_EQ(f.nkeys, 3);
    const uint16_t expected[3][4] = {
        {0, ISAM_KEY_PAGE, 0, 6}, {0x8001, ISAM_KEY_NOCASE, 6, 20}, {0, ISAM_KEY_NONE, 0, 1}};
    for (int k = 0; k < 3; ++k) {
        const IsamKey &key = f.keys[k];
        EXPECT_EQ((std::vector<uint16_t>{key.kattr, key.ktype, key.koffset, key.klen}),
                  (std::vector<uint16_t>(expected[k], expected[k] + 4)))
            << k;
    }
    isam_close(&f);

    Outcome again = isamtool({"create", "new", "--maxrec", "1", "--key", "bytes:0:1"});
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.err.find("new exists; use --replace"), std::string::npos);
    // --force is the old spelling of --replace: scripts that use it go on working, the help
    // names only --replace.
    for (const char *replace : {"--replace", "--force"}) {
        EXPECT_EQ(isamtool({"create", "new", "--maxrec", "1", "--key", "bytes:0:1", replace}).code,
                  0)
            << replace;
    }
    for (const char *command : {"create", "load"}) {
        std::string help = isamtool({command, "--help"}).out;
        EXPECT_NE(help.find("--replace"), std::string::npos) << command;
        EXPECT_EQ(help.find("--force"), std::string::npos) << command;
    }
}

// Each bad command line ends with 64, touches nothing, and says in a plain sentence what is
// wrong, naming the bad word, and where --help tells more.
TEST_F(CreateTest, BadArgumentsExitSixtyFourAndTouchNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{}, "no command given; the commands are info, check, dump"},
        {{"bogus"}, "unknown command \"bogus\"; the commands are info"},
        {{"--bogus"}, "unknown option \"--bogus\""},
        {{"check"}, "check needs BASE (isamtool check --help)"},
        {{"check", "a", "b"}, "unexpected argument b (isamtool check --help)"},
        {{"dump", "rows", "--key"}, "--key needs a value"},
        {{"dump", "rows", "--key", "x"}, "--key takes a number, not \"x\""},
        {{"dump", "rows", "--key", "0", "--salvage"}, "cannot be given together"},
        {{"dump", "rows", "--format", "xml"}, "--format takes one of json csv, not \"xml\""},
        {{"dump", "rows", "--no-sync"}, "unexpected argument --no-sync"},  // only for writes
        {{"info", "rows", "--wait", "abc"},
         "--wait takes a number of seconds from 0 to 16777.215, not \"abc\""},
        {{"load"}, "load needs BASE"},
        {{"load", "new", "--maxrec", "70000"},
         "--maxrec takes a number from 0 to 65535, not \"70000\""},
        {{"load", "new", "--table", "t"}, "--table needs --from-sqlite"},
        {{"load", "new", "--from-sqlite", "x.db", "--format", "csv"}, "cannot be given together"},
        {{"create", "new"}, "create needs --maxrec"},
        {{"create", "new", "--maxrec", "5"},
         "create needs at least one --key TYPE:OFFSET:LENGTH: a record file without keys refuses "
         "every insert"},
        {{"create", "new", "--maxrec", "-1"}, "not \"-1\""},
        {{"create", "new", "--maxrec", "70000"}, "not \"70000\""},
        {{"create", "new", "--maxrec", "5", "--reclen", "2", "--key", "bytes:0:4"}, ""},
        {{"create", "new", "--maxrec", "5", "--key", "weird:0:4"}, "unknown type \"weird\""},
        {{"create", "new", "--maxrec", "5", "--key", "bytes:0"}, "key \"bytes:0\""},
        {{"create", "new", "--maxrec", "5", "--key", "bytes:0:4:"}, "key \"bytes:0:4:\""},
        {{"create", "new", "--maxrec", "5", "--key", "bytes:0:0x10000"}, "key \"bytes:0:0x10000\""},
        {{"create", "new", "--maxrec", "5", "--key", "bytes:0:0"}, ""},
        {{"create", "new", "--maxrec", "5", "--key", "page:0:5"}, ""},
        {{"create", "new", "--maxrec", "20000", "--key", "bytes:0:4"}, ""},
    };
    for (const Case &c : cases) {
        Outcome run = isamtool(c.args);
        std::string shown;
        for (const std::string &a : c.args)
            shown += a + " ";
        EXPECT_EQ(run.code, 64) << shown << run.err;
        EXPECT_EQ(run.err.rfind("isamtool: ", 0), 0u) << shown << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << shown << run.err;
        EXPECT_EQ(run.out, "") << shown;
        // Never the parser's own texts.
        for (const char *theirs : {"A subcommand", "Value ", "Could not convert", "Run with"})
            EXPECT_EQ(run.err.find(theirs), std::string::npos) << shown << run.err;
    }
    EXPECT_TRUE(fs::is_empty("."));
}

TEST_F(CreateTest, DumpOfAMissingKeyIsABadArgument) {
    ASSERT_EQ(isamtool({"create", "new", "--maxrec", "5", "--key", "bytes:0:4"}).code, 0);
    Outcome run = isamtool({"dump", "new", "--key", "1"});
    EXPECT_EQ(run.code, 64);
    EXPECT_NE(run.err.find("no key 1: new has 1 keys"), std::string::npos) << run.err;
}

TEST_F(CreateTest, HelpExitsZero) {
    Outcome run = isamtool({"--help"});
    EXPECT_EQ(run.code, 0);
    for (const char *command : {"info", "check", "dump", "load", "compact", "create"})
        EXPECT_NE(run.out.find(command), std::string::npos) << command;
}

}  // namespace
}  // namespace tooltest
