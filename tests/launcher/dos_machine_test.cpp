// SPDX-License-Identifier: MIT
// The launcher handing over to DOS programs, which run in DOSBox without a display (SDL's
// dummy drivers). The DOS probe program writes PROBE.OUT with what DOS gave it and ends
// with the code in PROBE_EXIT.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/launcher/launcher_run.h"
#include "tests/support/temp_dir_test.h"

namespace fs = std::filesystem;
using quelma_test::LauncherRun;
using quelma_test::read_file;

namespace {

// What the probe found: the environment's entries, the program name behind them and the
// command tail from the program segment prefix.
struct ProbeRecord {
    std::vector<std::string> environment;
    std::string program;
    int tail_length = -1;
};

ProbeRecord parse_probe(const std::string &bytes) {
    ProbeRecord record;
    size_t at = 0;
    while (at < bytes.size() && bytes[at] != '\0') {
        size_t end = bytes.find('\0', at);
        if (end == std::string::npos) return record;
        record.environment.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    at += 1 + 2;  // the environment's closing zero and the count word
    size_t end = bytes.find('\0', at);
    if (end == std::string::npos || end + 1 >= bytes.size()) return record;
    record.program = bytes.substr(at, end - at);
    record.tail_length = static_cast<unsigned char>(bytes[end + 1]);
    return record;
}

// The program file `name` as a search of PATH finds it; empty when there is none.
std::string found_on_path(const std::string &name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    for (size_t start = 0; start <= path.size();) {
        size_t end = std::min(path.find(':', start), path.size());
        std::string candidate = path.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

bool dosbox_installed() {
    return !found_on_path("dosbox").empty();
}

#define SKIP_WITHOUT_DOSBOX() \
    if (!dosbox_installed()) GTEST_SKIP() << "dosbox is not installed (scripts/setup.sh)"

std::set<std::string> names_in(const fs::path &folder) {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename());
    return names;
}

// Below the test's folder: the user's folder that the launcher runs in, TMPDIR (where the
// private folder is made), HOME, and the launcher's own output.
class DosMachineTest : public quelma_test::TempDirTest {
   protected:
    DosMachineTest() : TempDirTest(Enter::no) {}

    void SetUp() override {
        TempDirTest::SetUp();
        for (const char *folder : {"user", "tmp", "home", "out"})
            fs::create_directory(dir() / folder);
    }

    fs::path user() const { return dir() / "user"; }

    std::vector<std::string> environment(std::initializer_list<std::string> more) const {
        std::vector<std::string> all = {std::string("PATH=") + std::getenv("PATH"),
                                        "HOME=" + (dir() / "home").string(),
                                        "TMPDIR=" + (dir() / "tmp").string(),
                                        "SDL_VIDEODRIVER=dummy",
                                        "SDL_AUDIODRIVER=dummy",
                                        "LC_ALL=C.UTF-8"};
        all.insert(all.end(), more);
        return all;
    }

    LauncherRun launch(std::initializer_list<std::string> more) const {
        return quelma_test::run_launcher(user(), environment(more), "/dev/null",
                                         std::chrono::seconds(60), dir() / "out");
    }

    void install_kernel(const char *program, const char *name = "kernel.exe") const {
        fs::copy_file(program, user() / name, fs::copy_options::overwrite_existing);
    }

    // The private folder is gone and the machine wrote nothing into HOME.
    void expect_nothing_left(const std::string &context) const {
        EXPECT_TRUE(fs::is_empty(dir() / "tmp")) << context;
        EXPECT_TRUE(fs::is_empty(dir() / "home")) << context;
    }
};

TEST_F(DosMachineTest, KernelRunsAsCKernelExeWithTheEnvironmentAndAnEmptyTail) {
    SKIP_WITHOUT_DOSBOX();
    install_kernel(PROBE_PATH);
    LauncherRun run = launch({"PROBE_EXIT=42", "KOMM_GRUSS=Guten Tag", "komm_klein=ja",
                              "KOMM_PROZENT=50%", "KOMM_LEER="});
    EXPECT_EQ(run.exit_code, 42);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "");

    ProbeRecord probe = parse_probe(read_file(user() / "PROBE.OUT"));
    EXPECT_EQ(probe.program, "C:\\KERNEL.EXE");
    EXPECT_EQ(probe.tail_length, 0);
    std::set<std::string> entries(probe.environment.begin(), probe.environment.end());
    EXPECT_TRUE(entries.count("KOMM_GRUSS=Guten Tag"));
    EXPECT_TRUE(entries.count("KOMM_KLEIN=ja"));  // DOS names are upper case
    // The machine's own PATH, not the Linux one; what DOS cannot carry stays out.
    EXPECT_TRUE(entries.count("PATH=Z:\\"));
    for (const std::string &entry : probe.environment) {
        for (const char *left_out : {"KOMM_PROZENT=", "KOMM_LEER=", "HOME=", "TMPDIR=", "SDL_"})
            EXPECT_NE(entry.rfind(left_out, 0), 0u) << entry;
    }
    EXPECT_EQ(names_in(user()), (std::set<std::string>{"kernel.exe", "PROBE.OUT"}));
    expect_nothing_left("");
}

TEST_F(DosMachineTest, KernelsExitCodeIsTheLaunchersAtBothEnds) {
    SKIP_WITHOUT_DOSBOX();
    install_kernel(PROBE_PATH, "KERNEL.EXE");
    for (const char *code : {"0", "255"}) {
        LauncherRun run = launch({std::string("PROBE_EXIT=") + code});
        EXPECT_EQ(run.exit_code, std::atoi(code)) << code;
        EXPECT_TRUE(fs::exists(user() / "PROBE.OUT")) << code;
        fs::remove(user() / "PROBE.OUT");
    }
}

// No DOS machine, one that cannot be started, or one that ends without running the kernel:
// 255 and one line that names the machine.
TEST_F(DosMachineTest, NoMachineOrNoKernelRunGives255AndSaysWhy) {
    install_kernel(PROBE_PATH);
    const std::string no_program = (dir() / "no-program").string();
    std::ofstream(no_program) << "neither ELF nor script\n";
    fs::permissions(no_program, fs::perms::owner_all);
    auto missing = [](const std::string &machine) {
        return "launcher: kernel.exe ist ein DOS-Programm, doch die DOS-Maschine \"" + machine +
               "\" ist nicht zu finden.\n";
    };
    auto ended = [](const std::string &machine) {
        return "launcher: Die DOS-Maschine \"" + machine +
               "\" endete, bevor kernel.exe zu Ende lief.\n";
    };
    struct Case {
        std::string machine, line;
    };
    const Case cases[] = {
        {"/nonexistent/dosbox", missing("/nonexistent/dosbox")},
        {"no-such-dos-machine", missing("no-such-dos-machine")},
        {"false", ended(found_on_path("false"))},
        {"true", ended(found_on_path("true"))},
        {no_program,
         "launcher: Die DOS-Maschine \"" + no_program + "\" lässt sich nicht starten.\n"},
    };
    for (const Case &c : cases) {
        LauncherRun run = launch({"QUELMA_DOS_MACHINE=" + c.machine});
        EXPECT_EQ(run.exit_code, 255) << c.machine;
        EXPECT_EQ(run.output, "") << c.machine;
        EXPECT_EQ(run.errors, c.line) << c.machine;
        EXPECT_EQ(names_in(user()), std::set<std::string>{"kernel.exe"}) << c.machine;
        expect_nothing_left(c.machine);
    }
}

// A machine that ends early tells why in its own last lines: those of its errors and of its
// output are quoted, cleaned of the terminal's escape sequences; what it wrote before them,
// and all it wrote when the kernel ran to its end, stay out of sight.
TEST_F(DosMachineTest, MachineThatEndsEarlyIsQuoted) {
    install_kernel(PROBE_PATH);
    const fs::path machine = dir() / "machine";
    auto make_machine = [&](const std::string &body) {
        std::ofstream(machine) << "#!/bin/sh\n" << body;
        fs::permissions(machine, fs::perms::owner_all);
    };
    make_machine(
        "echo 'DOSBox banner, before what is kept'\n"
        "echo 'DOSBox version 0.74-3'\n"
        "echo 'Copyright 2002-2019 DOSBox Team'\n"
        "printf 'CONFIG:Loading\\r\\n\\n  \\n' >&2\n"
        "printf '\\033[1mMIXER:\\033[0m\\tnosound\\n'\n"
        "printf 'Error opening terminal: unknown.' >&2\n"
        "exit 1\n");
    LauncherRun run = launch({"QUELMA_DOS_MACHINE=" + machine.string()});
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_EQ(run.errors, "launcher: Die DOS-Maschine \"" + machine.string() +
                              "\" endete, bevor kernel.exe zu Ende lief.\n"
                              "launcher: Die Fehlerausgabe der DOS-Maschine endete mit:\n"
                              "launcher:   CONFIG:Loading\n"
                              "launcher:   Error opening terminal: unknown.\n"
                              "launcher: Die Ausgabe der DOS-Maschine endete mit:\n"
                              "launcher:   DOSBox version 0.74-3\n"
                              "launcher:   Copyright 2002-2019 DOSBox Team\n"
                              "launcher:   MIXER: nosound\n");
    expect_nothing_left("quoted");

    // Much more than a pipe holds on each stream, then the kernel's exit code as DOS's batch
    // writes it.
    make_machine(
        "yes 'DOSBox talks' | head -c 1000000\nyes 'DOSBox warns' | head -c 1000000 >&2\n"
        "printf '7\\r\\n' > d/EXITCODE.TXT\n");
    run = launch({"QUELMA_DOS_MACHINE=" + machine.string()});
    EXPECT_EQ(run.exit_code, 7);
    EXPECT_EQ(run.errors, "");
    expect_nothing_left("ran");
}

// DOS gets as much of the environment as fits; one line names what did not, and how to
// choose. Plain values go before Linux paths, the shorter first, so a short setting of the
// kernel is not crowded out by long paths.
TEST_F(DosMachineTest, WhatDoesNotFitIsNamed) {
    install_kernel(PROBE_PATH);
    const fs::path machine = dir() / "machine";
    // It runs in the private folder: drive D: is its folder d.
    std::ofstream(machine) << "#!/bin/sh\ncp d/START.BAT '" << (dir() / "out").string()
                           << "'\nprintf '0\\r\\n' > d/EXITCODE.TXT\n";
    fs::permissions(machine, fs::perms::owner_all);
    // Entries of 113 bytes with their closing zero: seven fit beside KOMM_HOST's 16.
    std::vector<std::string> env = environment({"QUELMA_DOS_MACHINE=" + machine.string()});
    for (char name = 'A'; name <= 'J'; ++name)
        env.push_back(std::string("CERT_") + name + "=/etc/ssl/certs/" + std::string(90, name));
    env.push_back("KOMM_HOST=bank1");
    LauncherRun run = quelma_test::run_launcher(user(), env, "/dev/null", std::chrono::seconds(60),
                                                dir() / "out");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.errors,
              "launcher: DOS bekommt nicht: CERT_H, CERT_I, CERT_J (kein Platz in seiner Umgebung "
              "von 900 "
              "Bytes, höchstens 123 Zeichen je Variable). QUELMA_DOS_ENV=NAME,NAME... wählt die "
              "Variablen für DOS und ihre Reihenfolge.\n");
    std::string batch = read_file(dir() / "out" / "START.BAT");
    EXPECT_NE(batch.find("SET KOMM_HOST=bank1\r\nSET CERT_A="), std::string::npos) << batch;
    EXPECT_EQ(batch.find("CERT_H"), std::string::npos) << batch;

    // Chosen names go in the choice's order; the line names the chosen that did not fit.
    env.push_back(
        "QUELMA_DOS_ENV=CERT_J,CERT_I,CERT_H,CERT_G,CERT_F,CERT_E,CERT_D,CERT_C,"
        "CERT_B,CERT_A,KOMM_HOST,PATH");
    run = quelma_test::run_launcher(user(), env, "/dev/null", std::chrono::seconds(60),
                                    dir() / "out");
    EXPECT_EQ(run.exit_code, 0);
    // And a chosen one that DOS cannot take is named on a line of its own.
    EXPECT_TRUE(
        run.errors.starts_with("launcher: QUELMA_DOS_ENV nennt PATH, doch DOS kann sie "
                               "nicht übernehmen: "))
        << run.errors;
    EXPECT_NE(run.errors.find("\nlauncher: DOS bekommt nicht: CERT_C, CERT_B, CERT_A (kein Platz"),
              std::string::npos)
        << run.errors;
    batch = read_file(dir() / "out" / "START.BAT");
    EXPECT_NE(batch.find("SET CERT_J="), std::string::npos) << batch;
    EXPECT_NE(batch.find("SET KOMM_HOST=bank1"), std::string::npos) << batch;
}

// The user's [autoexec] runs before the kernel, without the lines that would end the machine
// or take its drives; QUELMA_DOS_ENV chooses the host variables that DOS gets.
TEST_F(DosMachineTest, UsersSettingsAndChosenVariablesReachTheMachine) {
    SKIP_WITHOUT_DOSBOX();
    install_kernel(PROBE_PATH);
    fs::create_directories(dir() / "home" / ".config" / "quelma");
    std::ofstream(dir() / "home" / ".config" / "quelma" / "dosbox.conf")
        << "# the user's own\n"
           "[cpu]\ncycles=max\n"
           "[dos]\nkeyboardlayout=none\n"
           "[autoexec]\n"
           "SET KOMM_AUS_CONF=ja\n"
           "MOUNT C .\n"
           "EXIT\n";
    LauncherRun run =
        launch({"PROBE_EXIT=7", "KOMM_A=1", "komm_b=2", "QUELMA_DOS_ENV=KOMM_B, home:probe_exit"});
    EXPECT_EQ(run.exit_code, 7);
    EXPECT_EQ(run.errors, "");
    ProbeRecord probe = parse_probe(read_file(user() / "PROBE.OUT"));
    EXPECT_EQ(probe.program, "C:\\KERNEL.EXE");
    std::set<std::string> entries(probe.environment.begin(), probe.environment.end());
    EXPECT_TRUE(entries.count("KOMM_AUS_CONF=ja"));
    EXPECT_TRUE(entries.count("KOMM_B=2"));
    EXPECT_TRUE(entries.count("HOME=" + (dir() / "home").string()));  // chosen, so it goes
    for (const std::string &entry : probe.environment) {
        for (const char *left_out : {"KOMM_A=", "TMPDIR=", "SDL_"})
            EXPECT_NE(entry.rfind(left_out, 0), 0u) << entry;
    }
    EXPECT_TRUE(fs::is_empty(dir() / "tmp"));
}

// A signal to the launcher goes on to the machine while the kernel runs; the launcher
// removes its private folder and then ends by that signal.
TEST_F(DosMachineTest, EndingSignalsReachTheMachineAndTheLauncherCleansUp) {
    SKIP_WITHOUT_DOSBOX();
    install_kernel(HANGING_PROBE_PATH);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        fs::remove(user() / "PROBE.OUT");
        pid_t launcher =
            quelma_test::start_launcher(user(), environment({}), "/dev/null", dir() / "out");
        // PROBE.OUT shows that the kernel runs, and so the machine is fully up.
        for (int wait = 0; wait < 1000 && !fs::exists(user() / "PROBE.OUT"); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(launcher, signal_number);
        int status = quelma_test::wait_for(launcher, std::chrono::seconds(20));
        EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
            << signal_number << ": status " << status;
        expect_nothing_left(std::to_string(signal_number));
    }
}

// The page file that a DOS kernel writes under DOS names is the one that Folidex lists.
TEST_F(DosMachineTest, PagesWrittenByADosKernelAreListedByFolidex) {
    SKIP_WITHOUT_DOSBOX();
    install_kernel(PAGES_PROBE_PATH);
    LauncherRun run = launch({});
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_TRUE(fs::exists(user() / "KOMDAT" / "OCSPAGES.DAT"));
    EXPECT_TRUE(fs::exists(user() / "KOMDAT" / "OCSPAGES.IDX"));

    auto listing = [](const fs::path &folder) {
        std::string command = "cd '" + folder.string() + "' && '" FOLIDEX_PATH "'";
        std::FILE *pipe = popen(command.c_str(), "r");
        std::string text;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, n);
        int status = pclose(pipe);
        return std::make_pair(status, text);
    };
    auto [status, text] = listing(user());
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(text, listing(SAMPLE_PAGES_DIR).second);
    EXPECT_NE(text.find("pagecount: 004"), std::string::npos) << text;
}

}  // namespace
