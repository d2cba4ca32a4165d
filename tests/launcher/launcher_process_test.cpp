// SPDX-License-Identifier: MIT
// The launcher as a whole process on the host, handing over to a stand-in kernel.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/launcher/launcher_run.h"
#include "tests/support/temp_dir_test.h"

namespace fs = std::filesystem;
using quelma_test::LauncherRun;
using quelma_test::read_file;
using quelma_test::run_launcher;

namespace {

// Each test's folder holds the kernel it hands over to; the test does not run in it.
class LauncherProcessTest : public quelma_test::TempDirTest {
   protected:
    LauncherProcessTest() : TempDirTest(Enter::no) {}

    std::vector<std::string> environment() const {
        return {"KERNEL_STUB_RECORD=" + (dir() / "record.txt").string(), "KERNEL_STUB_PROBE=hello",
                "KERNEL_STUB_EXIT=42", "PATH=/usr/bin:/bin"};
    }
    std::vector<std::string> environment(std::initializer_list<std::string> more) const {
        std::vector<std::string> all = environment();
        all.insert(all.end(), more);
        return all;
    }
    void install_kernel() const { fs::copy_file(KERNEL_STUB_PATH, dir() / "kernel.exe"); }
    bool kernel_started() const { return fs::exists(dir() / "record.txt"); }
};

TEST_F(LauncherProcessTest, KernelGetsOnlyItsNameAndTheEnvironmentAndGivesTheExitCode) {
    // Files copied from DOS disks come in upper case; the DOS name still finds them.
    for (const char *name : {"kernel.exe", "KERNEL.EXE"}) {
        fs::remove(dir() / "kernel.exe");
        fs::remove(dir() / "KERNEL.EXE");
        fs::copy_file(KERNEL_STUB_PATH, dir() / name);

        LauncherRun run = run_launcher(dir(), environment());
        EXPECT_EQ(run.exit_code, 42) << name;
        EXPECT_EQ(run.output, "") << name;  // not a terminal: no escape codes, no text
        EXPECT_EQ(read_file(dir() / "record.txt"), "argc=1\nargv[0]=kernel.exe\nprobe=hello\n")
            << name;
    }
}

// A kernel that cannot start ends the launcher with 255 and one line on standard error
// that says why, after the name it was started as; standard output stays empty.
TEST_F(LauncherProcessTest, KernelThatCannotStartGives255AndSaysWhy) {
    struct Case {
        const char *name;
        const char *contents;  // nullptr: no kernel.exe at all; "/": a folder of that name
        fs::perms permissions;
        const char *line;
    };
    const fs::perms runnable = fs::perms::owner_all,
                    plain = fs::perms::owner_read | fs::perms::owner_write;
    const char *const refused =
        "launcher: Das System verweigert den Start von kernel.exe (kein startbares Programm).\n";
    // A file with the ELF mark is a Linux program, whatever follows it.
    std::vector<Case> cases = {
        {"missing", nullptr, runnable, "launcher: kernel.exe fehlt im aktuellen Verzeichnis.\n"},
        {"not a program",
         "\x7f"
         "ELF is no program\n",
         runnable, refused},
        {"script without its interpreter", "#!/nonexistent/sh\n", runnable, refused},
        {"script without its execute bit", "#!/bin/sh\nexit 0\n", plain,
         "launcher: kernel.exe ist nicht ausführbar (Ausführungsrecht fehlt).\n"},
        // Not the execute bit: there is nothing to execute.
        {"empty", "", plain, "launcher: kernel.exe ist leer (0 Bytes) und damit kein Programm.\n"},
        {"empty and executable", "", runnable,
         "launcher: kernel.exe ist leer (0 Bytes) und damit kein Programm.\n"},
        {"folder", "/", runnable, "launcher: kernel.exe ist ein Verzeichnis, kein Programm.\n"},
    };
    // Root may read any file, so only another user sees an unreadable one.
    if (geteuid() != 0) {
        cases.push_back({"script without any permission", "#!/bin/sh\nexit 0\n", fs::perms::none,
                         "launcher: kernel.exe ist nicht lesbar (Leserecht fehlt).\n"});
    }
    for (const Case &c : cases) {
        fs::remove_all(dir() / "kernel.exe");
        if (c.contents && std::string(c.contents) == "/") {
            fs::create_directory(dir() / "kernel.exe");
        } else if (c.contents) {
            std::ofstream(dir() / "kernel.exe") << c.contents;
            fs::permissions(dir() / "kernel.exe", c.permissions);
        }
        LauncherRun run = run_launcher(dir(), environment({"LC_ALL=C.UTF-8"}));
        EXPECT_EQ(run.exit_code, 255) << c.name;
        EXPECT_EQ(run.output, "") << c.name;
        EXPECT_EQ(run.errors, c.line) << c.name;
        EXPECT_FALSE(kernel_started()) << c.name;
    }
}

// A FIFO named kernel.exe is no program: the launcher says so at once rather than wait for
// a writer to show what it holds.
TEST_F(LauncherProcessTest, KernelThatIsAFifoIsRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo((dir() / "kernel.exe").c_str(), 0700), 0);
    LauncherRun run =
        run_launcher(dir(), environment({"LC_ALL=C.UTF-8"}), "/dev/null", std::chrono::seconds(5));
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_EQ(run.errors,
              "launcher: kernel.exe ist keine gewöhnliche Datei (sondern eine Pipe, ein Socket "
              "oder ein Gerät).\n");
}

// The launcher's own lines are in the terminal's encoding as the locale names it, also a
// locale that is not installed; where it has no German letters, they are spelled out.
TEST_F(LauncherProcessTest, MessagesAreInTheLocalesEncoding) {
    std::ofstream(dir() / "kernel.exe") << "#!/bin/sh\n";
    fs::permissions(dir() / "kernel.exe", fs::perms::owner_read);
    const std::string start = "launcher: kernel.exe ist nicht ausf";
    struct Case {
        std::vector<std::string> locale;
        std::string line;
    };
    const Case cases[] = {
        {{"LC_ALL=C.UTF-8"}, start + "ührbar (Ausführungsrecht fehlt).\n"},
        {{"LANG=de_DE.UTF-8"}, start + "ührbar (Ausführungsrecht fehlt).\n"},
        {{"LANG=C.UTF-8", "LC_CTYPE=de_DE.ISO-8859-15@euro"},
         start + "\xFChrbar (Ausf\xFChrungsrecht fehlt).\n"},
        {{"LC_ALL=de_DE.cp437", "LANG=C.UTF-8"},
         start + "\x81hrbar (Ausf\x81hrungsrecht fehlt).\n"},
        {{"LC_ALL=C"}, start + "uehrbar (Ausfuehrungsrecht fehlt).\n"},
        {{}, start + "uehrbar (Ausfuehrungsrecht fehlt).\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> env = environment();
        env.insert(env.end(), c.locale.begin(), c.locale.end());
        LauncherRun run = run_launcher(dir(), env);
        EXPECT_EQ(run.exit_code, 255) << c.line;
        EXPECT_EQ(run.errors, c.line);
    }
}

// Each message begins with the name the launcher was started as: a link named otherwise
// gives its own name.
TEST_F(LauncherProcessTest, MessagesBeginWithTheNameItWasStartedAs) {
    LauncherRun run =
        quelma_test::run_launcher_as("quelma-launcher", dir(), environment({"LC_ALL=C.UTF-8"}));
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_EQ(run.errors, "quelma-launcher: kernel.exe fehlt im aktuellen Verzeichnis.\n");
}

// QUELMA_DOS_FREE stands for the free memory; the texts come as UTF-8 on a UTF-8 locale
// and as code page 437 bytes otherwise.
TEST_F(LauncherProcessTest, ShortMemoryPrintsTheTextsInTheLocalesEncoding) {
    const std::string cp437_text =
        "\nEs ist nicht genug freier Arbeitsspeicher verf\x81gbar -\n"
        "das Programm kann nicht gestartet werden !\n\n"
        "Ben\x94tigt werden mindestens 470000 Bytes,\n"
        "es fehlen 73104 Bytes freier Arbeitsspeicher.\n\n"
        "Das Ursache daf\x81r k\x94nnte sein, da\xE1 der Rechner \x81"
        "ber zuwenig\n"
        "Arbeitsspeicher (weniger als 640K) verf\x81gt oder zuviele\n"
        "Programme resident im Speicher geladen sind.\n";
    const std::string utf8_text =
        "\nEs ist nicht genug freier Arbeitsspeicher verfügbar -\n"
        "das Programm kann nicht gestartet werden !\n\n"
        "Benötigt werden mindestens 470000 Bytes,\n"
        "es fehlen 73104 Bytes freier Arbeitsspeicher.\n\n"
        "Das Ursache dafür könnte sein, daß der Rechner über zuwenig\n"
        "Arbeitsspeicher (weniger als 640K) verfügt oder zuviele\n"
        "Programme resident im Speicher geladen sind.\n";
    install_kernel();
    struct Case {
        const char *locale;
        const std::string &expected;
    };
    for (const Case &c : {Case{"LC_ALL=C", cp437_text}, Case{"LC_ALL=C.UTF-8", utf8_text}}) {
        LauncherRun run = run_launcher(dir(), environment({"QUELMA_DOS_FREE=300000", c.locale}));
        EXPECT_EQ(run.exit_code, 0) << c.locale;
        EXPECT_EQ(run.output, c.expected) << c.locale;
        EXPECT_FALSE(kernel_started()) << c.locale;
    }
    // Free memory and allowance together exactly what is needed: the kernel starts.
    LauncherRun run = run_launcher(dir(), environment({"QUELMA_DOS_FREE=373104"}));
    EXPECT_EQ(run.exit_code, 42);
    EXPECT_EQ(run.output, "");
}

TEST_F(LauncherProcessTest, UnusableSettingsAreRefusedBeforeAnythingHappens) {
    install_kernel();
    struct Case {
        const char *setting;
        const char *message;
    };
    const char *const bytes_wanted =
        "\", erwartet wird eine Anzahl Bytes von 0 bis 4294967295, nur in Ziffern.\n";
    const Case cases[] = {
        {"QUELMA_ADAPTER=cga",
         "launcher: QUELMA_ADAPTER ist \"cga\", erlaubt sind ega, vga, hgc und mda.\n"},
        // The value goes out as it is: its "%s" is no place for another text.
        {"QUELMA_ADAPTER=%s",
         "launcher: QUELMA_ADAPTER ist \"%s\", erlaubt sind ega, vga, hgc "
         "und mda.\n"},
        {"QUELMA_DOS_FREE=64k", "launcher: QUELMA_DOS_FREE ist \"64k"},
        {"QUELMA_DOS_FREE=4294967296", "launcher: QUELMA_DOS_FREE ist \"4294967296"},
    };
    for (const Case &c : cases) {
        LauncherRun run = run_launcher(dir(), environment({c.setting, "LC_ALL=C.UTF-8"}));
        std::string message = c.message;
        if (message.find("QUELMA_DOS_FREE") != std::string::npos) message += bytes_wanted;
        EXPECT_EQ(run.exit_code, 64) << c.setting;
        EXPECT_EQ(run.errors, message) << c.setting;
        EXPECT_EQ(run.output, "") << c.setting;
        EXPECT_FALSE(kernel_started()) << c.setting;
    }
}

// On an emulated VGA the logo screen runs, though nothing is drawn on a file: a key from
// standard input ends its wait, and only that one byte is taken from the input.
TEST_F(LauncherProcessTest, LogoScreenTakesExactlyOneKeyFromTheInput) {
    install_kernel();
    fs::create_directories(dir() / "prgdat");
    std::ofstream(dir() / "prgdat" / "logo.vga") << std::string("\x00\x10", 2);
    std::ofstream(dir() / "keys") << "abc\n";
    LauncherRun run = run_launcher(dir(), environment({"QUELMA_ADAPTER=vga", "KERNEL_STUB_WAIT=1"}),
                                   (dir() / "keys").c_str());
    EXPECT_EQ(run.exit_code, 42);
    EXPECT_EQ(run.output, "kernel running\nkernel read [bc]\n");
}

// A logo file that is a FIFO or a directory counts as missing: the launcher neither waits
// for a writer nor shows a screen with its ten-second wait.
TEST_F(LauncherProcessTest, LogoThatIsNoRegularFileCountsAsMissing) {
    install_kernel();
    fs::create_directories(dir() / "prgdat");
    fs::path logo = dir() / "prgdat" / "logo.vga";
    for (const char *kind : {"fifo", "directory"}) {
        fs::remove_all(logo);
        if (std::string(kind) == "fifo") {
            ASSERT_EQ(mkfifo(logo.c_str(), 0600), 0);
        } else {
            fs::create_directory(logo);
        }
        LauncherRun run = run_launcher(dir(), environment({"QUELMA_ADAPTER=vga"}), "/dev/null",
                                       std::chrono::seconds(5));
        EXPECT_EQ(run.exit_code, 42) << kind;
        EXPECT_TRUE(kernel_started()) << kind;
        fs::remove(dir() / "record.txt");
    }
}

}  // namespace
