// SPDX-License-Identifier: MIT
#include "platform/dos_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir_test.h"

namespace fs = std::filesystem;

class DosNameTest : public quelma_test::TempDirTest {
   protected:
    static void touch(const fs::path &p) { std::ofstream(p) << "x"; }
};

TEST_F(DosNameTest, BackslashesBecomeSlashesAndMissingNamesStayAsGiven) {
    EXPECT_EQ(dos::host_path("KOMDAT\\ocspages.dat"), "KOMDAT/ocspages.dat");
    EXPECT_EQ(dos::host_path("a/b\\c"), "a/b/c");
    EXPECT_EQ(dos::host_path("\\tmp\\x"), "/tmp/x");
    EXPECT_EQ(dos::host_path("plain"), "plain");
}

TEST_F(DosNameTest, UpperCaseCopyFromDosDiskIsFound) {
    fs::create_directory("KOMDAT");
    touch("KOMDAT/OCSPAGES.DAT");
    EXPECT_EQ(dos::host_path("KOMDAT\\ocspages.dat"), "KOMDAT/OCSPAGES.DAT");
    EXPECT_EQ(dos::host_path("komdat\\OcsPages.Dat"), "KOMDAT/OCSPAGES.DAT");
    // A directory found without case, holding a file not there yet: the new name as given.
    EXPECT_EQ(dos::host_path("komdat\\new.idx"), "KOMDAT/new.idx");
}

TEST_F(DosNameTest, ExactCaseWinsAndAmbiguityIsResolvedByByteOrder) {
    touch("data.dat");
    touch("DATA.DAT");
    EXPECT_EQ(dos::host_path("data.dat"), "data.dat");
    EXPECT_EQ(dos::host_path("DATA.DAT"), "DATA.DAT");
    EXPECT_EQ(dos::host_path("Data.Dat"), "DATA.DAT");
}

// The index and the journal belong with the data file found: its own case first, then
// any case in its own folder, else a new name in its case.
TEST_F(DosNameTest, SiblingsAreFoundByTheCaseOfTheFileFound) {
    fs::create_directory("KOMDAT");
    for (const char *name : {"KOMDAT/OCSPAGES.DAT", "KOMDAT/OCSPAGES.IDX", "KOMDAT/ocspages.idx",
                             "KOMDAT/Lower.IDX", "KOMDAT/other.jnl"}) {
        touch(name);
    }
    struct {
        const char *found, *ending, *sibling;
    } cases[] = {
        {"KOMDAT/OCSPAGES.DAT", "idx", "KOMDAT/OCSPAGES.IDX"},  // not ocspages.idx
        {"KOMDAT/ocspages.dat", "idx", "KOMDAT/ocspages.idx"},
        {"KOMDAT/lower.dat", "idx", "KOMDAT/Lower.IDX"},        // without case, same folder
        {"KOMDAT/OCSPAGES.DAT", "jnl", "KOMDAT/OCSPAGES.JNL"},  // new: in the data file's case
        {"KOMDAT/Mixed.DaT", "jnl", "KOMDAT/Mixed.JnL"},
        {"other.dat", "jnl", "other.jnl"},  // never from another folder
        {"ab", "idx", "ab"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dos::sibling_path(c.found, c.ending), c.sibling) << c.found << " " << c.ending;
}
