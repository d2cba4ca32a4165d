// SPDX-License-Identifier: MIT
// The launcher's sequence on the fake platform.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "platform/fake/fake_platform.h"

using platform::FarPointer;

using namespace launcher;

namespace {

// Free memory that passes the check with nothing to spare.
constexpr uint32_t kJustEnough = kRequiredMemory - kMemoryAllowance;  // 373104 bytes

// A chain of three blocks whose last block, at segment 0x0300, has `paragraphs` and is
// owned by `owner` (0: free).
constexpr uint16_t kLastBlock = 0x0300;
void lay_out_chain(uint16_t paragraphs, uint16_t owner = 0) {
    platform::MemoryImage &memory = fake::state().memory;
    platform::image_set_list_of_lists(memory, {0x0080, 0x0026}, 0x016F);
    platform::image_write_block(memory, 0x016F, 'M', 0x0008, 1);
    platform::image_write_block(memory, 0x0171, 'M', 0x0200, 0x0300 - 0x0171 - 1);
    platform::image_write_block(memory, kLastBlock, 'Z', owner, paragraphs);
}

void write_last_block_contents(const char *text) {
    platform::image_write_text(fake::state().memory, {kLastBlock + 1, 0}, text);
}

// Loads a DOS memory image from tests/launcher/fixtures (see its README).
void load_memory_image(const char *name) {
    std::ifstream in(std::string(FIXTURE_DIR) + "/" + name, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(bytes.size(), 16u + 655360u) << name;
    platform::MemoryImage &memory = fake::state().memory;
    std::copy(bytes.begin() + 16, bytes.end(), memory.bytes.begin());
    memory.list_of_lists = {uint16_t(bytes[2] | bytes[3] << 8), uint16_t(bytes[0] | bytes[1] << 8)};
}

std::string shortage_message(uint32_t missing) {
    return "\nEs ist nicht genug freier Arbeitsspeicher verf\x81gbar -\n"
           "das Programm kann nicht gestartet werden !\n\n"
           "Ben\x94tigt werden mindestens 470000 Bytes,\n"
           "es fehlen " +
           std::to_string(missing) +
           " Bytes freier Arbeitsspeicher.\n\n"
           "Das Ursache daf\x81r k\x94nnte sein, da\xE1 der Rechner \x81"
           "ber zuwenig\n"
           "Arbeitsspeicher (weniger als 640K) verf\x81gt oder zuviele\n"
           "Programme resident im Speicher geladen sind.\n";
}

class LauncherTest : public ::testing::Test {
   protected:
    void SetUp() override { fake::reset(); }
};

TEST_F(LauncherTest, FirstBlockComesFromTheWordBeforeTheListOfLists) {
    platform::image_set_list_of_lists(fake::state().memory, {0x0080, 0x0026}, 0x0ABC);
    FarPointer first = first_memory_block();
    EXPECT_EQ(first.segment, 0x0ABC);
    EXPECT_EQ(first.offset, 0);
}

struct TopMemoryCase {
    const char *name;
    uint16_t paragraphs;
    uint16_t owner;
    const char *contents;  // the last block's first bytes
    uint32_t expected;
};

TEST_F(LauncherTest, TopFreeMemoryFollowsTheTakenRules) {
    constexpr uint16_t kProgram = 0x0200;  // its prefix is written below
    const TopMemoryCase cases[] = {
        {"free block", 18750, 0, "PATH=C:\\", 300000},
        {"largest size", 0xFFFF, 0, "", 1048560},
        {"environment", 18750, 0, "COMSPEC=C:\\COMMAND.COM", 0},
        {"COMSPEC without =", 18750, 0, "COMSPECX", 300000},
        {"comspec in lower case", 18750, 0, "comspec=", 300000},
        {"owned by a program", 18750, kProgram, "", 0},
        {"owned by a non-program", 18750, 0x0250, "", 300000},
    };
    for (const TopMemoryCase &c : cases) {
        fake::reset();
        lay_out_chain(c.paragraphs, c.owner);
        write_last_block_contents(c.contents);
        platform::image_write_word(fake::state().memory, {kProgram, 0}, 0x20CD);
        EXPECT_EQ(top_free_memory(), c.expected) << c.name;
    }
}

TEST_F(LauncherTest, TopFreeMemoryOfRealDosMemory) {
    load_memory_image("shrunk-program.bin");
    EXPECT_EQ(top_free_memory(), 644800u);
    load_memory_image("whole-memory-program.bin");
    EXPECT_EQ(top_free_memory(), 0u);
}

TEST_F(LauncherTest, TopFreeMemoryOfTheHostLayout) {
    platform::image_lay_out_chain(fake::state().memory, 300000);
    EXPECT_EQ(top_free_memory(), 300000u);
    platform::image_lay_out_chain(fake::state().memory, 0xFFFFFFFF);
    EXPECT_EQ(top_free_memory(), 1048560u);
}

// Sizes that lead past segment FFFF: without the last block there is nothing to measure.
TEST_F(LauncherTest, BrokenChainCountsAsNoFreeMemory) {
    lay_out_chain(100);
    platform::image_write_byte(fake::state().memory, {kLastBlock, 0}, 'M');
    platform::image_write_word(fake::state().memory, {kLastBlock, 3}, 0xFFF0);
    EXPECT_EQ(top_free_memory(), 0u);
}

TEST_F(LauncherTest, EqualityPassesTheMemoryCheck) {
    lay_out_chain(kJustEnough / 16);
    EXPECT_TRUE(memory_check());
    EXPECT_EQ(fake::state().output, "");

    fake::reset();
    lay_out_chain(kJustEnough / 16 - 1);
    EXPECT_FALSE(memory_check());
    EXPECT_EQ(fake::state().output, shortage_message(16));
}

struct ShortageCase {
    const char *name;
    uint16_t paragraphs;
    const char *contents;
    uint32_t missing;
};

TEST_F(LauncherTest, ShortageEndsWithTheSevenTextsBeforeAnyDisplayOrFile) {
    const ShortageCase cases[] = {
        {"300000 free bytes", 18750, "", 73104},
        {"environment on top", 18750, "COMSPEC=", 373104},
    };
    for (const ShortageCase &c : cases) {
        fake::reset();
        lay_out_chain(c.paragraphs);
        write_last_block_contents(c.contents);
        EXPECT_EQ(run_launcher(), 0) << c.name;
        EXPECT_EQ(fake::state().output, shortage_message(c.missing)) << c.name;
        // Memory read, seven texts printed, and nothing else touched.
        const std::vector<std::string> expected = {
            "dos_list_of_lists()",
            "console_print()",
            "console_print()",
            "console_print(470000)",
            "console_print(" + std::to_string(c.missing) + ")",
            "console_print()",
            "console_print()",
            "console_print()",
        };
        EXPECT_EQ(fake::state().calls, expected) << c.name;
    }
}

TEST_F(LauncherTest, StartSavesShowsRestoresAndHandsOver) {
    lay_out_chain(40000);
    // An adapter without a logo, so the logo screen adds no call of its own here.
    fake::state().display = {80, 50, platform::kModeColourText, platform::kAdapterCga};
    fake::state().cursor_shape = 0x2000;  // hidden, as a resident program may have left it

    // The fake cannot start a program, so this is also the failed hand-over.
    EXPECT_EQ(run_launcher(), kExitKernelNotStarted);

    const std::vector<std::string> expected = {
        "dos_list_of_lists()",
        "bios_read_cursor_shape(0)",
        "display_get_config()",
        "display_set_mode(3)",
        "display_set_text_rows(50)",
        "bios_set_cursor_shape(8192)",
        "program_replace(\"kernel.exe\", \"kernel.exe\")",
        "console_error()",
    };
    EXPECT_EQ(fake::state().calls, expected);
    EXPECT_EQ(fake::state().output, "");
    EXPECT_EQ(fake::state().errors,
              "quelma-launcher: kernel.exe fehlt im aktuellen Verzeichnis.\n");
}

// Every failed hand-over says why in one German line on standard error, after the name the
// launcher was started as, with the host's name of the machine or file concerned, once the
// display is back. (The fake's standard error takes UTF-8.)
TEST_F(LauncherTest, FailedHandOverSaysWhyInOneLine) {
    using platform::StartProblem;
    struct Case {
        StartProblem problem;
        const char *subject;
        const char *line;
    };
    const Case cases[] = {
        {StartProblem::missing, "", "kernel.exe fehlt im aktuellen Verzeichnis."},
        {StartProblem::directory, "", "kernel.exe ist ein Verzeichnis, kein Programm."},
        {StartProblem::special_file, "",
         "kernel.exe ist keine gewöhnliche Datei (sondern eine Pipe, ein Socket oder ein "
         "Gerät)."},
        {StartProblem::empty, "", "kernel.exe ist leer (0 Bytes) und damit kein Programm."},
        {StartProblem::unreadable, "", "kernel.exe ist nicht lesbar (Leserecht fehlt)."},
        {StartProblem::not_executable, "",
         "kernel.exe ist nicht ausführbar (Ausführungsrecht fehlt)."},
        {StartProblem::refused, "",
         "Das System verweigert den Start von kernel.exe (kein startbares Programm)."},
        {StartProblem::machine_missing, "dosbox",
         "kernel.exe ist ein DOS-Programm, doch die DOS-Maschine \"dosbox\" ist nicht zu "
         "finden."},
        // A name of the host goes out as the host gave it, whatever its bytes.
        {StartProblem::machine_settings, "/home/anna/dos b\xFCro.conf",
         "Die DOSBox-Einstellungen \"/home/anna/dos b\xFCro.conf\" sind nicht lesbar."},
        {StartProblem::machine_folder, "",
         "Der Arbeitsordner der DOS-Maschine kann nicht angelegt werden."},
        {StartProblem::machine_refused, "/usr/bin/dosbox",
         "Die DOS-Maschine \"/usr/bin/dosbox\" lässt sich nicht starten."},
        {StartProblem::machine_ended, "/usr/bin/dosbox",
         "Die DOS-Maschine \"/usr/bin/dosbox\" endete, bevor kernel.exe zu Ende lief."},
    };
    for (const Case &c : cases) {
        fake::reset();
        lay_out_chain(40000);
        fake::state().program_failure = {c.problem, c.subject, {}, {}};
        EXPECT_EQ(run_launcher(), kExitKernelNotStarted) << c.line;
        EXPECT_EQ(fake::state().errors, std::string("quelma-launcher: ") + c.line + "\n");
        EXPECT_EQ(fake::state().output, "") << c.line;
        const std::vector<std::string> &calls = fake::state().calls;
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls[calls.size() - 3], "bios_set_cursor_shape(1543)") << c.line;
        EXPECT_EQ(calls.back(), "console_error()") << c.line;
    }
}

// The DOS machine's own last lines follow the launcher's, each quoted on a line of its own
// (a "%s" in them is the machine's text, not a place for another): its errors first, then
// its output, each only when it wrote any.
TEST_F(LauncherTest, MachinesLastLinesAreQuoted) {
    const std::string line =
        "quelma-launcher: Die DOS-Maschine \"dosbox\" endete, bevor kernel.exe zu Ende lief.\n";
    const std::string errors =
        "quelma-launcher: Die Fehlerausgabe der DOS-Maschine endete mit:\n"
        "quelma-launcher:   Error opening terminal: %s.\n";
    const std::string output =
        "quelma-launcher: Die Ausgabe der DOS-Maschine endete mit:\n"
        "quelma-launcher:   DOSBox version 0.74-3\n"
        "quelma-launcher:   ---\n";
    struct Case {
        std::vector<std::string> errors, output;
        std::string expected;
    };
    const Case cases[] = {
        {{"Error opening terminal: %s."}, {"DOSBox version 0.74-3", "---"}, line + errors + output},
        {{"Error opening terminal: %s."}, {}, line + errors},
        {{}, {"DOSBox version 0.74-3", "---"}, line + output},
    };
    for (const Case &c : cases) {
        fake::reset();
        lay_out_chain(40000);
        fake::state().program_failure = {platform::StartProblem::machine_ended, "dosbox", c.errors,
                                         c.output};
        EXPECT_EQ(run_launcher(), kExitKernelNotStarted);
        EXPECT_EQ(fake::state().errors, c.expected);
    }
}

// A kernel that ran in a DOS machine hands its exit code back; it is the launcher's own,
// 0 and 255 included.
TEST_F(LauncherTest, ExitCodeOfAKernelInADosMachineBecomesTheLaunchersOwn) {
    for (int kernel_exit : {0, 42, 255}) {
        fake::reset();
        lay_out_chain(40000);
        fake::state().program_result = kernel_exit;
        EXPECT_EQ(run_launcher(), kernel_exit);
        EXPECT_EQ(fake::state().calls.back(), "program_replace(\"kernel.exe\", \"kernel.exe\")");
        EXPECT_EQ(fake::state().output, "");
        EXPECT_EQ(fake::state().errors, "");  // a 255 of the kernel's own is not explained
    }
}

}  // namespace
