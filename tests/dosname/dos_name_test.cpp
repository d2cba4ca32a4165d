// SPDX-License-Identifier: MIT
// The DOS name mapping over folders listed in memory, and through the platform layer over
// the host's own folders.
#include "dosname/dos_name.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>

#include "platform/dos_name.h"
#include "tests/support/temp_dir_test.h"

namespace {

namespace fs = std::filesystem;

// A tree of entries in memory ("KOMDAT/OCSPAGES.DAT"; the folders above an entry are
// entries too), listed to the mapping as its caller would list a real one.
class Tree {
   public:
    Tree(std::initializer_list<const char *> paths) {
        for (std::string path : paths) {
            for (; !path.empty() && path != "/"; path = parent(path))
                entries_.insert(path);
        }
    }

    // Listings of these folders fail.
    std::set<std::string> failing;

    dos::Folders folders() {
        return {[this](const std::string &folder, std::vector<std::string> *names) {
                    if (failing.count(trimmed(folder))) return false;
                    for (const std::string &e : entries_) {
                        if (parent(e) == trimmed(folder)) names->push_back(e.substr(name_at(e)));
                    }
                    return true;
                },
                [this](const std::string &path) -> std::optional<bool> {
                    return entries_.count(trimmed(path)) > 0;
                }};
    }

   private:
    static size_t name_at(const std::string &path) {
        size_t slash = path.find_last_of('/');
        return slash == std::string::npos ? 0 : slash + 1;
    }
    static std::string parent(const std::string &path) {
        size_t at = name_at(path);
        return at == 1 ? "/" : path.substr(0, at ? at - 1 : 0);
    }
    static std::string trimmed(const std::string &path) {
        return path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
    }

    std::set<std::string> entries_;
};

TEST(DosNameTest, ComponentsAreFoundInTheirExactCaseElseWithoutCaseElseKeptAsGiven) {
    Tree tree{"KOMDAT/OCSPAGES.DAT", "data.dat", "DATA.DAT", "Zeta.dat", "/Data/X", "\xC3\x84.dat"};
    struct {
        const char *dos_name, *host;
    } cases[] = {
        {"KOMDAT\\OCSPAGES.DAT", "KOMDAT/OCSPAGES.DAT"},
        {"komdat\\OcsPages.Dat", "KOMDAT/OCSPAGES.DAT"},
        {"komdat\\new.idx", "KOMDAT/new.idx"},  // a new file in a folder found: as given
        {"missing\\ocspages.dat", "missing/ocspages.dat"},
        {"data.dat", "data.dat"},  // exact case wins over a match without case
        {"DATA.DAT", "DATA.DAT"},
        {"Data.Dat", "DATA.DAT"},  // several match: the first in byte order
        {"ZETA.DAT", "Zeta.dat"},
        {"\\data\\x", "/Data/X"},  // from the root
        {"a/b\\\\c\\", "a/b/c"},   // both separators; empty components go
        {"..\\komdat\\.\\x", "../komdat/./x"},
        {"\xC3\xA4.dat", "\xC3\xA4.dat"},  // ASCII letters only
    };
    for (const auto &c : cases)
        EXPECT_EQ(dos::host_path(c.dos_name, tree.folders()), c.host) << c.dos_name;
}

// The index and the journal belong with the data file found: its own case first, then
// any case in its own folder, else a new name in its case.
TEST(DosNameTest, SiblingsAreFoundByTheCaseOfTheFileFound) {
    Tree tree{"KOMDAT/OCSPAGES.DAT", "KOMDAT/OCSPAGES.IDX", "KOMDAT/ocspages.idx",
              "KOMDAT/Lower.IDX",    "KOMDAT/LOWER.idx",    "other.jnl"};
    struct {
        const char *found, *ending, *sibling;
    } cases[] = {
        {"KOMDAT/OCSPAGES.DAT", "idx", "KOMDAT/OCSPAGES.IDX"},  // not ocspages.idx
        {"KOMDAT/ocspages.dat", "idx", "KOMDAT/ocspages.idx"},
        {"KOMDAT/lower.dat", "idx", "KOMDAT/LOWER.idx"},        // without case: first in byte order
        {"KOMDAT/OCSPAGES.DAT", "jnl", "KOMDAT/OCSPAGES.JNL"},  // new: in the data file's case
        {"KOMDAT/Mixed.DaT", "jnl", "KOMDAT/Mixed.JnL"},
        {"KOMDAT/other.dat", "jnl", "KOMDAT/other.jnl"},  // never from another folder
        {"KOMDAT/ab", "idx", "KOMDAT/ab"},
        {"ab", "idx", "ab"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(dos::sibling_path(c.found, c.ending, tree.folders()), c.sibling)
            << c.found << " " << c.ending;
    }
    // The first name tried is looked up nowhere.
    EXPECT_EQ(dos::sibling_name("KOMDAT/lower.dat", "IDX"), "KOMDAT/lower.idx");
    EXPECT_EQ(dos::sibling_name("page.123", "jnl"), "page.jnl");
}

// A listing that fails fails the mapping of a name that does not exist in its exact case: a
// caller must never take a name as given where another case of it may name a file.
TEST(DosNameTest, AFailedListingFailsTheMapping) {
    Tree tree{"KOMDAT/OCSPAGES.DAT", "KOMDAT/OCSPAGES.IDX"};
    tree.failing = {"KOMDAT"};
    for (const char *name : {"komdat\\ocspages.dat", "komdat\\new.dat", "KOMDAT\\new.dat"})
        EXPECT_EQ(dos::host_path(name, tree.folders()), std::nullopt) << name;
    EXPECT_EQ(dos::sibling_path("KOMDAT/OCSPAGES.DAT", "dbf", tree.folders()), std::nullopt);
    EXPECT_EQ(dos::host_path("komdat", tree.folders()), "KOMDAT");  // only KOMDAT's own fails
    // A name that exists in its exact case needs no listing.
    EXPECT_EQ(dos::host_path("KOMDAT\\OCSPAGES.DAT", tree.folders()), "KOMDAT/OCSPAGES.DAT");
    EXPECT_EQ(dos::sibling_path("KOMDAT/OCSPAGES.DAT", "idx", tree.folders()),
              "KOMDAT/OCSPAGES.IDX");
}

// The platform layer's mapping over the host's folders.
class HostDosNameTest : public quelma_test::TempDirTest {
   protected:
    static void touch(const fs::path &p) { std::ofstream(p) << "x"; }
};

TEST_F(HostDosNameTest, HostFoldersAreListedForTheMapping) {
    fs::create_directory("KOMDAT");
    for (const char *name : {"KOMDAT/OCSPAGES.DAT", "KOMDAT/OCSPAGES.IDX", "KOMDAT/ocspages.idx"})
        touch(name);
    EXPECT_EQ(dos::host_path("komdat\\OcsPages.Dat"), "KOMDAT/OCSPAGES.DAT");
    EXPECT_EQ(dos::host_path("komdat\\new.idx"), "KOMDAT/new.idx");
    EXPECT_EQ(dos::sibling_path("KOMDAT/OCSPAGES.DAT", "idx"), "KOMDAT/OCSPAGES.IDX");
    EXPECT_EQ(dos::sibling_path("KOMDAT/Ocspages.dat", "idx"), "KOMDAT/OCSPAGES.IDX");
    EXPECT_EQ(dos::sibling_name("KOMDAT/OCSPAGES.DAT", "jnl"), "KOMDAT/OCSPAGES.JNL");
    // Relative to a folder's descriptor.
    int dirfd = open("KOMDAT", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirfd, 0);
    EXPECT_EQ(dos::host_path_at(dirfd, "ocsPAGES.dat"), "OCSPAGES.DAT");
    EXPECT_EQ(dos::sibling_path_at(dirfd, "OCSPAGES.DAT", "idx"), "OCSPAGES.IDX");
    close(dirfd);
}

// A FIFO where a folder is looked for is no folder, and is never waited on (the alarm ends
// the test otherwise).
TEST_F(HostDosNameTest, AFifoInPlaceOfAFolderIsNeverWaitedOn) {
    ASSERT_EQ(mkfifo("KOMDAT", 0600), 0);
    alarm(2);
    EXPECT_EQ(dos::host_path("komdat\\ocspages.dat"), "KOMDAT/ocspages.dat");
    alarm(0);
}

}  // namespace
