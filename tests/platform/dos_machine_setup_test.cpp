// SPDX-License-Identifier: MIT
// What the host gives the DOS machine: the machine's program file, the environment that DOS
// holds, the batch that keeps the exit code, and which program files are DOS programs.
#include "platform/host/dos_machine_setup.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/dos_machine.h"
#include "platform/program.h"
#include "tests/support/temp_dir_test.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

DosEnvironment dos(std::vector<const char *> environment, const char *chosen = nullptr) {
    environment.push_back(nullptr);
    return dos_environment(environment.data(), chosen);
}

std::vector<std::string> kept(std::vector<const char *> environment, const char *chosen = nullptr) {
    return dos(std::move(environment), chosen).entries;
}

TEST(DosEnvironment, KeepsWhatDosCanCarryWithNamesInUpperCase) {
    // The shorter first; the environment's order between entries of one length.
    std::vector<std::string> expected = {"KOMM=x", "EQ=a=b", "LEAD=  x", "QUOTE=a\"b",
                                         "KOMM_KLEIN=ja"};
    DosEnvironment environment =
        dos({"KOMM=x", "komm_klein=ja", "LEAD=  x", "EQ=a=b", "QUOTE=a\"b",
             // meant otherwise in DOS, or the Linux session's own
             "PATH=/usr/bin", "Path=/bin", "COMSPEC=/bin/sh", "TEMP=/tmp", "TMP=/tmp", "PROMPT=$ ",
             "BLASTER=A220", "HOME=/root", "TMPDIR=/tmp", "TERM=xterm", "_=/usr/bin/env",
             "LC_ALL=C", "XDG_RUNTIME_DIR=/run", "SDL_VIDEODRIVER=dummy", "QUELMA_ADAPTER=vga",
             // what a DOS SET cannot carry
             "PERCENT=50%", "LESS=a<b", "MORE=a>b", "PIPE=a|b", "EMPTY=", "TRAIL=x ", "TAB=a\tb",
             "UMLAUT=f\xC3\xBCr", "BAD-NAME=x", "=x", "NOEQUALS"});
    EXPECT_EQ(environment.entries, expected);
    EXPECT_EQ(environment.left_out, std::vector<std::string>{});  // none of them is told
}

// Values that are no Linux path go first, the shorter before the longer, then the paths
// (which no DOS program can open) in the same way; the first of a name counts, wherever
// its length puts it.
TEST(DosEnvironment, PlainValuesBeforePathsAndShorterBeforeLonger) {
    EXPECT_EQ(
        kept({"SSL_CERT_FILE=/etc/ssl/certs/ca.crt", "EDITOR=/usr/bin/vi",
              "KOMM_BANKLEITZAHL=12345678", "X=1111", "KOMM_HOST=bank1", "x=2"}),
        (std::vector<std::string>{"X=1111", "KOMM_HOST=bank1", "KOMM_BANKLEITZAHL=12345678",
                                  "EDITOR=/usr/bin/vi", "SSL_CERT_FILE=/etc/ssl/certs/ca.crt"}));
}

// An entry too long for a SET line, and every one that no longer fits, is left out and
// named; a shorter one after them still goes.
TEST(DosEnvironment, WhatDoesNotFitIsLeftOutAndNamed) {
    const std::string longest = "L=" + std::string(kMostEntryLength - 2, 'x');
    const std::string too_long = "M=" + std::string(kMostEntryLength - 1, 'x');
    DosEnvironment lengths = dos({too_long.c_str(), longest.c_str(), "X=1"});
    EXPECT_EQ(lengths.entries, (std::vector<std::string>{"X=1", longest}));
    EXPECT_EQ(lengths.left_out, std::vector<std::string>{"M"});

    // Entries of 100 characters take 101 bytes each: eight fit, the ninth does not. The
    // choice's order hands out the room, and a short one at its end still fits.
    std::vector<std::string> big;
    for (char name = 'A'; name <= 'I'; ++name)
        big.push_back(name + ("=" + std::string(98, 'v')));
    std::vector<const char *> environment;
    for (const std::string &entry : big)
        environment.push_back(entry.c_str());
    environment.push_back("S=1");
    DosEnvironment room = dos(environment);
    std::vector<std::string> expected = {"S=1"};
    expected.insert(expected.end(), big.begin(), big.begin() + 8);
    EXPECT_EQ(room.entries, expected);
    EXPECT_EQ(room.left_out, std::vector<std::string>{"I"});

    DosEnvironment chosen = dos(environment, "I,A,B,C,D,E,F,G,H,S");
    expected = {big[8]};
    expected.insert(expected.end(), big.begin(), big.begin() + 7);
    expected.push_back("S=1");
    EXPECT_EQ(chosen.entries, expected);
    EXPECT_EQ(chosen.left_out, std::vector<std::string>{"H"});
}

// QUELMA_DOS_ENV: only the names it lists, in its order, the session's own too; never what
// means something else to DOS or what a SET cannot carry.
TEST(DosEnvironment, ChosenNamesGoInTheirOrder) {
    const std::vector<const char *> environment = {
        "KOMM_A=1",    "komm_b=2", "HOME=/home/anna", "PATH=/usr/bin",
        "PERCENT=50%", "Komm_C=x", "KOMM_C=y",        "QUELMA_DOS_ENV=x"};
    struct Case {
        const char *chosen;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"komm_c, HOME:PATH,KOMM_B,NOPE,PERCENT,,komm_c",
         {"KOMM_C=x", "HOME=/home/anna", "KOMM_B=2"}},
        {" KOMM_A ", {"KOMM_A=1"}},
        {",", {}},                                   // a list of no names: nothing goes
        {"", {"KOMM_A=1", "KOMM_B=2", "KOMM_C=x"}},  // empty counts as unset
        {nullptr, {"KOMM_A=1", "KOMM_B=2", "KOMM_C=x"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kept(environment, c.chosen), c.expected) << (c.chosen ? c.chosen : "(unset)");
    // Chosen, there, and not given: named. NOPE is not there, so there is nothing to give.
    EXPECT_EQ(dos(environment, cases[0].chosen).not_carried,
              (std::vector<std::string>{"PATH", "PERCENT"}));
    EXPECT_EQ(dos(environment).not_carried, std::vector<std::string>{});
}

// Plays the batch as DOS would after the program ended with `code`: the lines behind the
// program's own line, with IF ERRORLEVEL (code at least n), GOTO, labels, ECHO > and EXIT.
std::string exit_file_after(const std::string &batch, int code) {
    std::vector<std::string> lines;
    std::istringstream in(batch);
    for (std::string line; std::getline(in, line);) {
        EXPECT_EQ(line.back(), '\r') << "DOS lines end in CR LF";
        lines.push_back(line.substr(0, line.size() - 1));
    }
    size_t at = 0;
    while (at < lines.size() && lines[at] != "C:\\KERNEL.EXE")
        ++at;
    std::map<std::string, size_t> labels;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].starts_with(":")) labels[lines[i].substr(1)] = i;
    }
    std::string written;
    for (++at; at < lines.size(); ++at) {
        const std::string &line = lines[at];
        int level = 0;
        char label[32];
        if (std::sscanf(line.c_str(), "IF ERRORLEVEL %d GOTO %31s", &level, label) == 2) {
            if (code >= level) at = labels.at(label);
        } else if (line.starts_with("ECHO ")) {
            written = line.substr(5, line.find('>') - 5) + "\r\n";
            EXPECT_EQ(line.substr(line.find('>') + 1), "D:\\EXITCODE.TXT");
        } else if (line == "EXIT") {
            break;
        }
    }
    return written;
}

TEST(DosStartBatch, SetsTheEnvironmentStartsFromCAndWritesEveryExitCode) {
    std::string batch = dos_start_batch({"KOMM=x", "B=y"}, "C:\\KERNEL.EXE");
    EXPECT_TRUE(
        batch.starts_with("@ECHO OFF\r\nSET KOMM=x\r\nSET B=y\r\nC:\r\nCD \\\r\n"
                          "IF NOT EXIST C:\\KERNEL.EXE EXIT\r\n"))
        << batch.substr(0, 200);
    for (int code = 0; code <= 255; ++code) {
        std::string written = exit_file_after(batch, code);
        EXPECT_EQ(written, std::to_string(code) + "\r\n");
        EXPECT_EQ(parse_exit_code(written), code);
    }
}

TEST(DosStartBatch, OnlyAnExitCodeTheBatchWritesCounts) {
    for (const char *text :
         {"", "\r\n", "42", "42\n", "4x\r\n", "256\r\n", "0042\r\n", "42\r\n\r\n", "-1\r\n"}) {
        EXPECT_EQ(parse_exit_code(text), kProgramNotStarted) << text;
    }
}

class DosMachineLookup : public quelma_test::TempDirTest {
   protected:
    void make_file(const std::string &name, const std::string &contents, bool executable) {
        std::ofstream(dir() / name, std::ios::binary) << contents;
        fs::permissions(dir() / name, executable ? fs::perms::owner_all : fs::perms::owner_read);
    }
};

TEST_F(DosMachineLookup, SettingOrDosboxFoundAsPathOrOnTheSearchPath) {
    make_file("dosbox", "", true);
    make_file("mydos", "", true);
    make_file("plain", "", false);
    fs::create_directory(dir() / "sub");
    const std::string folder = dir().string(), search = "/nonexistent:" + folder;
    struct Case {
        const char *setting;
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, folder + "/dosbox"},
        {"", folder + "/dosbox"},  // empty counts as unset
        {"mydos", folder + "/mydos"},
        {"plain", ""},  // not executable
        {"sub", ""},    // a folder
        {"missing", ""},
        {"./mydos", folder + "/./mydos"},  // relative to the current folder
        {"/nonexistent/dosbox", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(find_dos_machine(c.setting, search.c_str()), c.expected)
            << (c.setting ? c.setting : "(unset)");
    }
    const std::string absolute = folder + "/mydos";
    EXPECT_EQ(find_dos_machine(absolute.c_str(), ""), absolute);
    // Without PATH the system's default folders are searched, not the current one.
    EXPECT_EQ(find_dos_machine("mydos", nullptr), "");
}

TEST_F(DosMachineLookup, AnyFileButAnElfFileOrAScriptIsADosProgram) {
    struct Case {
        const char *name, *contents;
        bool dos;
    };
    const Case cases[] = {
        {"mz", "MZ\x10\x01", true},
        {"com", "\xEB\xFE", true},
        {"elf",
         "\x7f"
         "ELF\x02",
         false},
        {"script", "#!/bin/sh\n", false},
        {"empty", "", false},
    };
    for (const Case &c : cases) {
        make_file(c.name, c.contents, false);
        EXPECT_EQ(is_dos_program((dir() / c.name).string()), c.dos) << c.name;
    }
    fs::create_directory(dir() / "folder");
    EXPECT_FALSE(is_dos_program((dir() / "folder").string()));
    EXPECT_FALSE(is_dos_program((dir() / "missing").string()));
}

}  // namespace
