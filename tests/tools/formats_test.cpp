// SPDX-License-Identifier: MIT
// isamtool's other formats as processes: info and check as JSON objects, CSV dumps and their
// loading, and the SQLite export read back through SQLite.
#include <sqlite3.h>

#include "tool_test_util.h"

namespace tooltest {
namespace {

using IsamtoolFormatTest = RowsTest;

// The rows of a query, each cell as text ("NULL" for null, x'..' for blobs).
std::vector<std::string> query(const char *db_path, const std::string &sql) {
    // The checks are EXPECT because gtest's ASSERT cannot leave a function that returns a value. A
    // statement that does not prepare is recorded as a failure, s stays null and the caller gets
    // an empty list.
    sqlite3 *db = nullptr;
    std::vector<std::string> rows;
    // Read-only makes the open fail on a missing database, where sqlite3_open would create one.
    EXPECT_EQ(sqlite3_open_v2(db_path, &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
    while (s && sqlite3_step(s) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(s); ++i) {
            // The type first: reading a blob as text converts it.
            bool blob = sqlite3_column_type(s, i) == SQLITE_BLOB;
            // A blob is shown by its length alone: a record of 12 bytes reads blob12, and its
            // content is not compared.
            std::string cell = "blob" + std::to_string(sqlite3_column_bytes(s, i));
            const auto *text = blob ? nullptr : sqlite3_column_text(s, i);
            if (!blob) cell = text ? reinterpret_cast<const char *>(text) : "NULL";
            row += (i ? "|" : "") + cell;
        }
        rows.push_back(row);
    }
    // The statement goes first, since sqlite3_close refuses while one is open; finalizing a null
    // statement does nothing.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
}

// The figures belong to the file make_rows builds: five frames of 20 bytes (8 of frame header, 12
// of record) from byte 208 on, so eod is 208 + 5 * 20 = 308. Three are live and two free.
TEST_F(IsamtoolFormatTest, InfoAndCheckAsOneJsonObjectEach) {
    make_rows();
    Outcome info = isamtool({"info", "rows", "--json"});
    ASSERT_EQ(info.code, 0) << info.err;
    Json i = Json::parse(info.out);
    EXPECT_EQ(i["nrec"], 3);
    EXPECT_EQ(i["state"], "clean");
    EXPECT_EQ(i["eod"], 308);
    // The free list starts at the frame at 268 and goes on to the one at 228; 20 bytes each make
    // the 40 free bytes below.
    EXPECT_EQ(i["freehead"], 268);
    EXPECT_EQ(i["keys"][1], Json::parse(R"({"type":"nocase","offset":2,"length":8,"attr":34})"));
    EXPECT_EQ(i["frames"],
              Json::parse(R"({"live":3,"free":2,"free_bytes":40,"walk_stopped":null})"));
    // An index entry is the key's bytes and a 4-byte record position: 3 * (2 + 4) + 3 * (8 + 4) +
    // 3 * (2 + 4) = 72.
    EXPECT_EQ(i["index_file"]["size"], 72);

    Outcome whole = isamtool({"check", "rows", "--json"});
    EXPECT_EQ(whole.code, 0);
    EXPECT_EQ(Json::parse(whole.out)["ok"], true);
    patch16("rows.dat", 34, 4);  // nrec says 4: one problem at least
    Outcome damaged = isamtool({"check", "rows", "--json"});
    EXPECT_EQ(damaged.code, 1);
    Json d = Json::parse(damaged.out);
    EXPECT_EQ(d["ok"], false);
    EXPECT_GE(d["problem_count"], 1);
    EXPECT_EQ(d["problems"].size(), d["problem_count"].get<size_t>());
}

TEST_F(IsamtoolFormatTest, CsvDumpNamesTheKeysAndLoadsBack) {
    make_rows();
    Outcome csv = isamtool({"dump", "rows", "--format", "csv", "--key", "1"});
    ASSERT_EQ(csv.code, 0) << csv.err;
    // A key column is headed type:offset:length:attr; the last column names the encoding and
    // carries reclen and maxrec. BQBBbm5hAAAAAF8A is 05 00, then Anna padded with NULs to 8 bytes,
    // then 5F 00, which is 95.
    EXPECT_EQ(csv.out,
              "signed:0:2:17,nocase:2:8:34,unsigned:10:2:51,base64 reclen=12 maxrec=20\r\n"
              "5,Anna,95,BQBBbm5hAAAAAF8A\r\n"
              "3,carl,97,AwBjYXJsAAAAAGEA\r\n"
              "1,eve,99,AQBldmUAAAAAAGMA\r\n");
    // Without --key the rows come in file order, so eve, in the frame at 208, is first. 0100 is
    // key 0, 6576650000000000 the name, and 6300 is 99.
    Outcome hex = isamtool({"dump", "rows", "--format", "csv", "--hex"});
    EXPECT_NE(hex.out.find(",hex reclen=12 maxrec=20\r\n1,eve,99,010065766500000000006300\r\n"),
              std::string::npos);

    // --maxrec 5 replaces the 20 in the header line, which is why data and keys are compared below
    // and not the whole definition.
    ASSERT_EQ(
        isamtool({"load", "copy", "--format", "csv", "--maxrec", "5", "--reclen", "12"}, hex.out)
            .code,
        0);
    Outcome copy = isamtool({"dump", "copy", "--key", "1"});
    EXPECT_EQ(dumped_data(copy.out), dumped_data(isamtool({"dump", "rows", "--key", "1"}).out));
    EXPECT_EQ(json_lines(copy.out)[0]["keys"],
              json_lines(isamtool({"dump", "rows"}).out)[0]["keys"]);

    // load knows a CSV dump by its first line without --format csv; --format json does not.
    ASSERT_EQ(isamtool({"load", "again"}, csv.out).code, 0);
    // again was loaded from rows in key 1 order, so its file order has to equal copy read by key
    // 1.
    EXPECT_EQ(dumped_data(isamtool({"dump", "again"}).out), dumped_data(copy.out));
    Outcome json_only = isamtool({"load", "other", "--format", "json"}, csv.out);
    EXPECT_EQ(json_only.code, 1);
    EXPECT_NE(json_only.err.find("dump line 1: not JSON (a CSV dump? --format csv reads it)"),
              std::string::npos)
        << json_only.err;
}

// Exit code 64 marks a command line that lacks something, here --maxrec when the header has none
// either; 1 marks an input that is refused.
TEST_F(IsamtoolFormatTest, CsvLoadRefusesBeforeTouchingAnyFile) {
    // Key 0 is bytes 0 and 1, key 1 bytes 2 to 7. AQBhYgAAAAA= is 01 00, then ab and four NULs, so
    // a row beginning 1,ab is the one that agrees with it.
    const std::string head = "unsigned:0:2,nocase:2:6,base64\n";
    // AB is refused although key 1 ignores case: the column must agree with the record's own text.
    // AQBhYgA has seven characters and no padding, an open quote takes the rest of the input into
    // its field, and 70000 does not fit into 16 bits.
    struct Case {
        std::vector<std::string> args;
        std::string input, message;
        int code;
    } cases[] = {
        {{}, head + "1,ab,AQBhYgAAAAA=\n", "--maxrec", 64},
        {{"--maxrec", "4"}, "unsigned:0:2,nocase:2:6,data\n", "base64 or hex", 1},
        {{"--maxrec", "4"}, head + "1,AQBhYgAAAAA=\n", "2 fields, the header has 3", 1},
        {{"--maxrec", "4"}, head + "1,AB,AQBhYgAAAAA=\n", "key 1 says \"AB\"", 1},
        {{"--maxrec", "4"}, head + "1,ab,AQBhYgA\n", "not base64", 1},
        {{"--maxrec", "4"}, head + "1,\"ab,AQBhYgAAAAA=\n", "not closed", 1},
        {{"--maxrec", "4"}, "weird:0:2,base64\n", "unknown type", 1},
        {{"--maxrec", "4"}, "unsigned:0:2,base64 reclen=x\n", "then reclen=N and maxrec=N", 1},
        {{"--maxrec", "4"}, "unsigned:0:2,base64 maxlen=4\n", "then reclen=N and maxrec=N", 1},
        {{}, "unsigned:0:2,base64 maxrec=70000\n", "then reclen=N and maxrec=N", 1},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{"load", "new", "--format", "csv"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome run = isamtool(args, c.input);
        EXPECT_EQ(run.code, c.code) << c.input;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // The cases share the name new, so a data file left by one would fail the later ones too.
        EXPECT_FALSE(fs::exists("new.dat")) << c.input;
    }
}

// A CSV dump carries the whole definition: loaded without options, it makes the same file,
// whose dump is the same, whatever its record length; a file of records of any length whose
// records happen to have one length stays one.
TEST_F(IsamtoolFormatTest, CsvDumpLoadsBackIntoTheSameFile) {
    // 12 is a fixed length, 0 means records of any length. The three records have 12 bytes either
    // way, so with 0 a load that inferred the length would arrive at 12; the reclen=0 in the
    // header line has to prevent that.
    for (uint16_t reclen : {kRowSize, uint16_t{0}}) {
        make_rows(reclen);
        for (const char *format : {"base64", "hex"}) {
            std::vector<std::string> dump{"dump", "rows", "--format", "csv"};
            if (std::string(format) == "hex") dump.push_back("--hex");
            Outcome csv = isamtool(dump);
            ASSERT_EQ(csv.code, 0) << csv.err;
            // copy exists from the second pass on; --replace makes it anew, so records of the pass
            // before do not stay in it.
            Outcome load = isamtool({"load", "copy", "--format", "csv", "--replace"}, csv.out);
            ASSERT_EQ(load.code, 0) << load.err;
            EXPECT_EQ(load.err, "") << reclen << format;  // nothing inferred
            // Element 1 is the base name: the same command, with or without --hex, now dumps the
            // copy.
            dump[1] = "copy";
            EXPECT_EQ(isamtool(dump).out, csv.out) << reclen << format;
            Json copy = json_lines(isamtool({"dump", "copy"}).out)[0];
            EXPECT_EQ(copy, json_lines(isamtool({"dump", "rows"}).out)[0]) << reclen << format;
            EXPECT_EQ(copy["reclen"], reclen);
        }
        fs::remove("rows.dat");
        fs::remove("rows.idx");
    }
}

// A CSV made elsewhere may leave out reclen and maxrec: maxrec must then be given, and the
// record length is inferred (fixed when every record has the same length) and said.
TEST_F(IsamtoolFormatTest, CsvWithoutTheDefinitionSaysWhatLoadingAssumes) {
    // This header has neither reclen nor maxrec. AQBhYg== and AgBjZA== decode to 4 bytes each,
    // AgBj to 3, which is what separates the first case from the second.
    const std::string head = "unsigned:0:2,base64\n";
    struct Case {
        std::string rows;
        std::vector<std::string> options;
        int reclen;
        std::string said;
    } cases[] = {
        {"1,AQBhYg==\n2,AgBjZA==\n", {}, 4, "every record has 4 bytes"},
        {"1,AQBhYg==\n2,AgBj\n", {}, 0, "records of any length"},
        {"1,AQBhYg==\n2,AgBjZA==\n", {"--reclen", "0"}, 0, ""},
        {"", {}, 0, "records of any length"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{"load",     "new", "--format", "csv",
                                      "--maxrec", "9",   "--replace"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Outcome run = isamtool(args, head + c.rows);
        ASSERT_EQ(run.code, 0) << c.rows << run.err;
        // Searching for an empty string succeeds at position 0, so the next check alone would pass
        // whatever was printed. This one demands silence when --reclen was given and a message
        // when the length was inferred.
        EXPECT_EQ(run.err.empty(), c.said.empty()) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        Json def = json_lines(isamtool({"dump", "new"}).out)[0];
        EXPECT_EQ(def["reclen"], c.reclen) << c.rows;
        EXPECT_EQ(def["maxrec"], 9);
    }
    // --maxrec and --reclen take the place of what a dump says.
    make_rows();
    std::string csv = isamtool({"dump", "rows", "--format", "csv"}).out;
    ASSERT_EQ(
        isamtool({"load", "big", "--format", "csv", "--maxrec", "300", "--reclen", "0"}, csv).code,
        0);
    Json big = json_lines(isamtool({"dump", "big"}).out)[0];
    EXPECT_EQ(big["maxrec"], 300);
    EXPECT_EQ(big["reclen"], 0);
}

// Text with a comma and a quote is quoted; numbers wider than 64 bits and negative ones are
// written in full.
TEST_F(IsamtoolFormatTest, CsvQuotesTextAndWritesWideNumbersInFull) {
    // Keys may overlap: key 1 takes the nine bytes 6 to 14 as signed, key 2 the first eight of
    // them as unsigned. The definition gives no attr, so the CSV header has none either.
    std::string dump =
        R"({"reclen":0,"maxrec":4,"keys":[{"type":"nocase","offset":0,"length":6},)"
        R"({"type":"signed","offset":6,"length":9},{"type":"unsigned","offset":6,"length":8}]})"
        "\n";
    // "a,\"b" then nine bytes of -2 (FE FF ... FF).
    dump += R"({"data":"YSwiYgAA/v//////////"})"
            "\n";
    ASSERT_EQ(isamtool({"load", "wide"}, dump).code, 0);
    Outcome csv = isamtool({"dump", "wide", "--format", "csv"});
    ASSERT_EQ(csv.code, 0) << csv.err;
    // With the least significant byte first, the nine bytes are -2; the first eight of them,
    // unsigned, are 2^64 - 2 = 18446744073709551614. Inside the quoted field the quote is doubled.
    EXPECT_EQ(csv.out,
              "nocase:0:6,signed:6:9,unsigned:6:8,base64 reclen=0 maxrec=4\r\n"
              "\"a,\"\"b\",-2,18446744073709551614,YSwiYgAA/v//////////\r\n");
    // load compares key columns with the data, so success here shows that the quoted text and the
    // wide numbers are read back as well.
    EXPECT_EQ(isamtool({"load", "again", "--format", "csv", "--maxrec", "4"}, csv.out).code, 0);
    EXPECT_EQ(isamtool({"export", "wide", "--sqlite", "w.db"}).code, 0);
    // An SQLite integer is signed and has at most 64 bits, so 18446744073709551614 stays exact
    // only as text. The nine-byte key is text too, even for a -2 that would fit.
    EXPECT_EQ(query("w.db", "SELECT key0, key1, typeof(key1), key2, typeof(key2) FROM records"),
              std::vector<std::string>{"a,\"b|-2|text|18446744073709551614|text"});
}

// The steps share one database and depend on their order: three records, a refused export, three
// more appended to make 6, then 3 again after --replace.
TEST_F(IsamtoolFormatTest, SqliteExportMakesReplacesAndAppendsTables) {
    make_rows();
    // --key 1 sets the order of insertion, which the query reads back through rowid: 5, 3, 1
    // instead of the file's 1, 3, 5.
    Outcome first = isamtool({"export", "rows", "--sqlite", "rows.db", "--key", "1"});
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.out, "wrote 3 records of rows to rows.db (table records)\n");
    EXPECT_EQ(
        query("rows.db", "SELECT key0, key1, key2, data FROM records ORDER BY rowid"),
        (std::vector<std::string>{"5|Anna|95|blob12", "3|carl|97|blob12", "1|eve|99|blob12"}));
    EXPECT_EQ(query("rows.db", "SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name"),
              (std::vector<std::string>{"records_key0", "records_key1", "records_key2"}));

    Outcome again = isamtool({"export", "rows", "--sqlite", "rows.db"});
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(
        again.err.find("table records exists in rows.db; --replace replaces it, --append adds"),
        std::string::npos)
        << again.err;
    EXPECT_EQ(isamtool({"export", "rows", "--sqlite", "rows.db", "--append"}).code, 0);
    EXPECT_EQ(query("rows.db", "SELECT count(*) FROM records"), std::vector<std::string>{"6"});
    EXPECT_EQ(isamtool({"export", "rows", "--sqlite", "rows.db", "--replace"}).code, 0);
    EXPECT_EQ(query("rows.db", "SELECT count(*) FROM records"), std::vector<std::string>{"3"});
    EXPECT_EQ(isamtool({"export", "rows", "--sqlite", "rows.db", "--table", "t2"}).code, 0);
    EXPECT_EQ(query("rows.db", "SELECT count(*) FROM t2"), std::vector<std::string>{"3"});

    // A table of other columns is never appended to; a new database of a failed export
    // does not stay behind.
    EXPECT_EQ(isamtool({"export", "wide", "--sqlite", "none.db"}).code, 2);
    // This test makes no file named wide, so the export fails with 2 and must leave no database.
    EXPECT_FALSE(fs::exists("none.db"));
    // A file that is no database is said to be none, and left as it was.
    make_rows();
    const Bytes notes = {'n', 'o', 't', 'e', 's', '\n'};
    write_file("notes.txt", notes);
    Outcome not_db = isamtool({"export", "rows", "--sqlite", "notes.txt"});
    EXPECT_EQ(not_db.code, 1);
    EXPECT_NE(not_db.err.find("cannot export to notes.txt: file is not a database"),
              std::string::npos)
        << not_db.err;
    // SQLite can open such a file without complaint and find out only at the first access that it
    // is no database, so the bytes are compared too.
    EXPECT_EQ(read_file("notes.txt"), notes);
    make_dirty();
    EXPECT_EQ(isamtool({"export", "rows", "--sqlite", "dirty.db"}).code, 1);
    EXPECT_FALSE(fs::exists("dirty.db"));
}

// Runs SQL on a database, failing the test when it does not run.
void change(const char *db_path, const std::string &sql) {
    sqlite3 *db = nullptr;
    // ASSERT leaves only this function; the calling test goes on with the failure recorded.
    // sqlite3_open creates a missing database, so the path should name one that an export has
    // made.
    ASSERT_EQ(sqlite3_open(db_path, &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
}

// What export writes loads back into the same file: definition (from the table
// record_files beside the records) and records, in the order exported.
TEST_F(IsamtoolFormatTest, SqliteExportLoadsBackIntoTheSameFile) {
    make_rows();
    ASSERT_EQ(isamtool({"export", "rows", "--sqlite", "rows.db", "--key", "1"}).code, 0);
    EXPECT_EQ(query("rows.db", "SELECT table_name, reclen, maxrec FROM record_files"),
              std::vector<std::string>{"records|12|20"});
    Outcome load = isamtool({"load", "copy", "--from-sqlite", "rows.db"});
    ASSERT_EQ(load.code, 0) << load.err;
    EXPECT_EQ(load.out, "loaded 3 records into copy\n");
    EXPECT_EQ(isamtool({"check", "copy"}).out, "ok\n");
    // The export went by key 1, so the original is read in that order and the copy in file order.
    // In file order the two differ: 1, 3, 5 against 5, 3, 1.
    std::string original = isamtool({"dump", "rows", "--key", "1"}).out;
    Outcome copy = isamtool({"dump", "copy"});  // file order: the order loaded
    EXPECT_EQ(dumped_data(copy.out), dumped_data(original));
    Json def = json_lines(original)[0];
    // The definition line also tells the order of the dump, which differs here by design, so it is
    // set equal before the comparison.
    def["order"] = "file";
    EXPECT_EQ(json_lines(copy.out)[0], def);

    // Appending a file of other keys is refused; --replace makes the table and its
    // definition anew; --maxrec takes the place of the stored one.
    // (The same columns, key 1 shorter.)
    ASSERT_EQ(isamtool({"create", "other", "--maxrec", "5", "--key", "signed:0:2", "--key",
                        "nocase:2:6", "--key", "unsigned:10:2"})
                  .code,
              0);
    // The column names of both files are the same, key0 to key2 and data, so the refusal has to
    // come from the stored key definitions: key 1 has 8 bytes there and 6 here.
    Outcome other = isamtool({"export", "other", "--sqlite", "rows.db", "--append"});
    EXPECT_EQ(other.code, 1);
    EXPECT_NE(other.err.find("other keys"), std::string::npos) << other.err;
    ASSERT_EQ(isamtool({"export", "other", "--sqlite", "rows.db", "--replace"}).code, 0);
    // A single row: the old 12 and 20 are gone, not kept beside the new values. reclen is 0
    // because other was created without --reclen.
    EXPECT_EQ(query("rows.db", "SELECT table_name, reclen, maxrec FROM record_files"),
              std::vector<std::string>{"records|0|5"});
    ASSERT_EQ(isamtool({"load", "third", "--from-sqlite", "rows.db", "--maxrec", "7"}).code, 0);
    EXPECT_EQ(json_lines(isamtool({"dump", "third"}).out)[0]["maxrec"], 7);
}

TEST_F(IsamtoolFormatTest, SqliteLoadRefusesBeforeTouchingAnyFile) {
    make_rows();
    ASSERT_EQ(isamtool({"export", "rows", "--sqlite", "rows.db"}).code, 0);
    // plain has a data column but no row in record_files; nodata lacks the data column itself.
    change("rows.db", "CREATE TABLE plain (data BLOB)");
    change("rows.db", "CREATE TABLE nodata (key0 INTEGER)");
    // The copy numbers its rows from 1 in the order of the export: eve, carl, Anna. The row
    // numbers in the messages below come from that.
    change("rows.db", "CREATE TABLE edited AS SELECT * FROM records");
    // The definition is stored under the new name, so that load gets past the missing definition
    // and reaches the rows.
    change("rows.db",
           "INSERT INTO record_files SELECT 'edited', reclen, maxrec, keys "
           "FROM record_files");
    // The record in data still says eve, so the key column now contradicts it.
    change("rows.db", "UPDATE edited SET key1 = 'Eva' WHERE key0 = 1");
    change("rows.db", "CREATE TABLE nulls AS SELECT * FROM records");
    change("rows.db",
           "INSERT INTO record_files SELECT 'nulls', reclen, maxrec, keys "
           "FROM record_files");
    change("rows.db", "UPDATE nulls SET data = NULL WHERE key0 = 3");
    // The last case reads the unchanged table records; its only fault is that three records exceed
    // --maxrec 2.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--from-sqlite", "none.db"}, "cannot open none.db"},
        {{"--from-sqlite", "rows.db", "--table", "missing"}, "no table missing in rows.db"},
        {{"--from-sqlite", "rows.db", "--table", "nodata"}, "has no column data"},
        {{"--from-sqlite", "rows.db", "--table", "plain"}, "no definition of table plain"},
        {{"--from-sqlite", "rows.db", "--table", "edited"},
         "row 1 (rowid 1): key1 says Eva, but the data holds eve"},
        {{"--from-sqlite", "rows.db", "--table", "nulls"}, "row 2 (rowid 2): data is NULL"},
        {{"--from-sqlite", "rows.db", "--maxrec", "2"}, "3 records, but maxrec is 2"},
    };
    for (const auto &[options, message] : cases) {
        std::vector<std::string> args{"load", "new"};
        args.insert(args.end(), options.begin(), options.end());
        Outcome run = isamtool(args);
        EXPECT_EQ(run.code, 1) << message;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists("new.dat")) << message;
    }
    EXPECT_FALSE(fs::exists("none.db"));
}

// With a layout, CSV and SQLite hold one column per field, as sqlite3's .import maps them:
// load adds a CSV of field values to an existing file, or makes one from --key and --maxrec,
// and dump and export give the fields back.
TEST_F(IsamtoolFormatTest, ALayoutMapsOneColumnToEachField) {
    const std::string csv = "number,name\n3,Weber\n1,M\xc3\xbcller\n2,Adler\n";
    // The layout <h22s is little-endian, a 2-byte signed number and 22 bytes of text: 24 bytes,
    // equal to --reclen. Key 1 covers only the first 20 bytes of the name.
    ASSERT_EQ(isamtool({"create", "people", "--reclen", "24", "--maxrec", "9", "--key",
                        "signed:0:2", "--key", "nocase:2:20"})
                  .code,
              0);
    Outcome added = isamtool({"load", "people", "--layout", "<h22s"}, csv);
    ASSERT_EQ(added.code, 0) << added.err;
    EXPECT_EQ(added.out, "added 3 records to people\n");
    // The layout has no names, so --fields supplies the header line. Key 1 sorts by name, which
    // puts number 2 first.
    Outcome dumped =
        isamtool({"dump", "people", "--key", "1", "--layout", "<h22s", "--fields", "number,name"});
    EXPECT_EQ(dumped.out, "number,name\r\n2,Adler\r\n1,M\xc3\xbcller\r\n3,Weber\r\n");
    // The record's bytes: code page 437 text padded with NULs, the number little-endian.
    EXPECT_EQ(dumped_data(isamtool({"dump", "people", "--key", "0"}).out)[0],
              "AQBNgWxsZXIAAAAAAAAAAAAAAAAAAAAA");

    Outcome made = isamtool(
        {"load", "copy", "--layout", "<h22s", "--key", "signed:0:2", "--maxrec", "5"}, csv);
    ASSERT_EQ(made.code, 0) << made.err;
    // Field names may be separated by spaces as well as commas. Without --key the rows keep the
    // order of the CSV.
    EXPECT_EQ(isamtool({"dump", "copy", "--layout", "<h22s", "--fields", "number name"}).out,
              "number,name\r\n3,Weber\r\n1,M\xc3\xbcller\r\n2,Adler\r\n");
    ASSERT_EQ(
        isamtool({"export", "copy", "--sqlite", "c.db", "--layout", "<h22s", "--fields", "n,name"})
            .code,
        0);
    EXPECT_EQ(query("c.db", "SELECT typeof(n), n, name FROM records ORDER BY n"),
              (std::vector<std::string>{"integer|1|M\xc3\xbcller", "integer|2|Adler",
                                        "integer|3|Weber"}));

    // Code 64 marks options that do not fit: no byte order, a wrong number or other names of
    // fields, or 2 + 30 = 32 bytes against 24. Code 1 marks a missing file or a value that cannot
    // be stored. The CSV header counts as row 1, so the first data row is row 2.
    struct Refused {
        std::vector<std::string> args;
        std::string input, said;
        int code;
    } refused[] = {
        {{"load", "none", "--layout", "<h22s"}, csv, "there is no data file none.dat; --key", 1},
        {{"load", "people", "--layout", "h22s"}, csv, "begin it with the byte order", 64},
        {{"load", "people", "--layout", "<h"}, csv, "1 field(s), but 2 name(s)", 64},
        {{"load", "people", "--layout", "<h22s", "--fields", "id,name"}, csv, "other fields", 64},
        {{"load", "people", "--layout", "<h22s"},
         "number,name\nx,Weber\n",
         "CSV row 2: number \"x\": not a number from -32768 to 32767",
         1},
        {{"load", "people", "--layout", "<h22s"},
         "number,name\n4,\xe2\x82\xac\n",
         "a letter that code page 437 lacks",
         1},
        {{"load", "people", "--layout", "<h22s"},
         "number,name\n4,abcdefghijklmnopqrstuvwxyz\n",
         "26 bytes, the field holds 22",
         1},
        {{"load", "people", "--layout", "<h30s"}, csv, "people holds records of 24", 64},
    };
    for (const Refused &r : refused) {
        Outcome run = isamtool(r.args, r.input);
        EXPECT_EQ(run.code, r.code) << r.said << run.err;
        EXPECT_NE(run.err.find(r.said), std::string::npos) << r.said << "\n" << run.err;
    }
    // 3 is what the first load left; rows that were tried since, such as those numbered 4, must
    // not be among them.
    EXPECT_EQ(Json::parse(isamtool({"info", "people", "--json"}).out)["nrec"], 3)
        << "a refused load adds nothing";
}

}  // namespace
}  // namespace tooltest
