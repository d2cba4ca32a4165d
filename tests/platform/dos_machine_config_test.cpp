// SPDX-License-Identifier: MIT
// The DOS machine's configuration: the user's settings found, read, parsed and merged with
// the launcher's, and the user's [autoexec] kept apart from the hand-over.
#include "platform/host/dos_machine_config.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/display.h"
#include "tests/support/temp_dir_test.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// The launcher's [autoexec] without and with the call of the user's batch.
const std::string kHandOver = "[autoexec]\n@ECHO OFF\nMOUNT C c\nMOUNT D d\nD:\\START.BAT\nEXIT\n";
// The call stands behind the mounts because USER.BAT lies on D:, and before START.BAT so that the
// user's commands take effect first. It has to be CALL: a batch started by its bare name does not
// return to the batch that started it, so START.BAT and EXIT would never run.
const std::string kHandOverCallingUser =
    "[autoexec]\n@ECHO OFF\nMOUNT C c\nMOUNT D d\nCALL D:\\USER.BAT\nD:\\START.BAT\nEXIT\n";

// Section and key names come out in lower case and blanks around keys, values and commands go,
// while those inside a value stay. Text outside a section, comments and lines without "=" leave
// nothing behind.
TEST(DosConfig, ParsesSectionsKeysAndAutoexecAsDosboxReadsThem) {
    const std::string text =
        "lost=before any section\r\n"
        "# a comment\r\n"
        "[SDL]\r\n"
        "  FullScreen = true  \r\n"
        "no setting here\r\n"
        "[serial\r\n"  // no closing bracket: no header, and no setting either
        "\r\n"
        "[cpu]\n"
        "cycles=auto\n"
        "[Sdl]\n"
        "fullscreen=false\n"  // the last setting of a key wins
        "output=opengl\n"
        "[autoexec]\n"
        "  keyb gr  \n"
        "# not a command\n"
        "mode com1:9600,n,8,1\n"
        "[cpu]\n"
        "cycles = max limit 5000\n";
    DosConfig expected;
    // [SDL] and [Sdl] are one section, so fullscreen goes from true to false. [cpu] is taken up
    // again behind [autoexec], so its commands end there and cycles goes from auto to "max limit
    // 5000". The unclosed "[serial" adds no section, not even an empty one.
    expected.sections = {{"sdl", {{"fullscreen", "false"}, {"output", "opengl"}}},
                         {"cpu", {{"cycles", "max limit 5000"}}}};
    expected.autoexec = {"keyb gr", "mode com1:9600,n,8,1"};
    EXPECT_EQ(parse_dos_config(text), expected);
}

// The launcher's own setting is only a default: the adapter asks for machine=ega, but the user's
// "Machine", matched without case, keeps svga_s3.
TEST(DosConfig, UsersKeysJoinOrReplaceTheLaunchersAndTheAutoexecIsTheLaunchers) {
    DosConfig user = parse_dos_config(
        "[serial]\nserial1=directserial realport:ttyS0\n"
        "[DOSBOX]\nMachine=svga_s3\nmemsize=4\n"
        "[dos]\nkeyboardlayout=gr\n");
    // [dosbox] is written first although the user put [serial] before it; the other sections keep
    // the user's order, and the hand-over ends the text.
    EXPECT_EQ(dos_machine_config(user, kAdapterEga),
              "[dosbox]\nmachine=svga_s3\nmemsize=4\n"
              "[serial]\nserial1=directserial realport:ttyS0\n"
              "[dos]\nkeyboardlayout=gr\n" +
                  kHandOver);
    // The user's own [autoexec] header does not replace the launcher's.
    EXPECT_EQ(dos_machine_config(parse_dos_config("[autoexec]\n"), 0), kHandOver);
}

// The user's settings are empty here, so the machine comes from the adapter alone. Adapter 0 adds
// no [dosbox] section at all, not an empty one.
TEST(DosConfig, MachineFollowsTheChosenAdapter) {
    struct Case {
        int16_t adapter;
        std::string settings;
    };
    const Case cases[] = {
        {0, ""},  // none chosen: DOSBox's own default
        {kAdapterEga, "[dosbox]\nmachine=ega\n"},
        {kAdapterVga, "[dosbox]\nmachine=vgaonly\n"},
        {kAdapterHercules, "[dosbox]\nmachine=hercules\n"},
        {kAdapterMda, "[dosbox]\nmachine=hercules\n"},  // DOSBox has no MDA
    };
    for (const Case &c : cases)
        EXPECT_EQ(dos_machine_config({}, c.adapter), c.settings + kHandOver) << c.adapter;
}

// EXIT, with or without "@", would end the machine before START.BAT, and a mount, unmount or
// imgmount of C or D would disturb the drives the hand-over needs. The match is on the command and
// its drive, not on text anywhere in the line: "exitcode" stays, and so does "mount e" with a path
// that ends in "/c".
TEST(DosConfig, UsersAutoexecRunsFromItsOwnBatchWithoutWhatBreaksTheHandOver) {
    DosConfig user = parse_dos_config(
        "[autoexec]\n"
        "keyb gr\n"
        "EXIT\n"
        "@exit\n"
        "mount c /home/anna/dos\n"
        "MOUNT  D:  /tmp\n"
        "mount -u c\n"
        "imgmount d disk.iso -t iso\n"
        "mount e /home/anna/c\n"
        "IF EXIST C:\\FOSSIL.COM C:\\FOSSIL.COM\n"
        "exitcode\n");
    // The commands keep their order and get CR LF, as a DOS batch needs, although the settings had
    // LF alone.
    EXPECT_EQ(dos_user_batch(user),
              "keyb gr\r\nmount e /home/anna/c\r\nIF EXIST C:\\FOSSIL.COM C:\\FOSSIL.COM\r\n"
              "exitcode\r\n");
    EXPECT_EQ(dos_machine_config(user, 0), kHandOverCallingUser);

    // Nothing left to run: no batch, and no call of one.
    DosConfig dropped = parse_dos_config("[autoexec]\nEXIT\nmount c .\n");
    // Both functions must judge by what is left after dropping, not by whether the user wrote an
    // [autoexec]; otherwise the hand-over would call a batch that has nothing to run.
    EXPECT_EQ(dos_user_batch(dropped), "");
    EXPECT_EQ(dos_machine_config(dropped, 0), kHandOver);
}

// The first usable place wins: the named file, then the config home, then .config below the home
// folder. A relative config home such as "xdg" is passed over, as if unset. With none of the three
// the path is empty, which reads as no settings.
TEST(DosSettingsFile, NamedFileElseBelowTheConfigHome) {
    struct Case {
        const char *named, *config_home, *home;
        std::string path;
        bool named_file;
    };
    const Case cases[] = {
        {"my.conf", "/xdg", "/home/anna", "my.conf", true},
        {"", "/xdg", "/home/anna", "/xdg/quelma/dosbox.conf", false},  // empty counts as unset
        {nullptr, "/xdg", "/home/anna", "/xdg/quelma/dosbox.conf", false},
        {nullptr, "xdg", "/home/anna", "/home/anna/.config/quelma/dosbox.conf", false},
        {nullptr, "", "/home/anna", "/home/anna/.config/quelma/dosbox.conf", false},
        {nullptr, nullptr, "/home/anna", "/home/anna/.config/quelma/dosbox.conf", false},
        {nullptr, nullptr, nullptr, "", false},
    };
    for (const Case &c : cases) {
        // The flag travels with the path because reading depends on it: a file the user named must
        // exist, the default one need not.
        DosSettingsFile file = dos_settings_file(c.named, c.config_home, c.home);
        EXPECT_EQ(file.path, c.path) << c.path;
        EXPECT_EQ(file.named, c.named_file) << c.path;
    }
}

// The tests use bare relative names, so they count on the fixture making its temporary folder the
// current one.
class DosSettingsRead : public quelma_test::TempDirTest {};

// True with empty settings means there is nothing to read; false means that something is there, or
// was asked for, and cannot be used.
TEST_F(DosSettingsRead, MissingDefaultIsNoneButANamedFileMustBeReadable) {
    std::ofstream("user.conf") << "[cpu]\ncycles=max\n";
    fs::create_directory("folder.conf");
    // Without the FIFO its case would still get false, as a missing named file, and prove nothing.
    // Opening a FIFO to read normally blocks until a writer comes, so a plain open would hang the
    // test.
    ASSERT_EQ(mkfifo("fifo.conf", 0600), 0);
    struct Case {
        DosSettingsFile file;
        bool read;
        DosConfig settings;
    };
    const DosConfig cycles{{{"cpu", {{"cycles", "max"}}}}, {}};
    const Case cases[] = {
        {{"", false}, true, {}},
        {{"missing.conf", false}, true, {}},
        {{"missing/dosbox.conf", false}, true, {}},
        {{"user.conf/dosbox.conf", false}, true, {}},  // a file where a folder would be
        {{"user.conf", false}, true, cycles},
        {{"user.conf", true}, true, cycles},
        {{"missing.conf", true}, false, {}},
        {{"folder.conf", true}, false, {}},
        {{"folder.conf", false}, false, {}},  // there, but no settings file
        {{"fifo.conf", true}, false, {}},     // refused without waiting for a writer
    };
    for (const Case &c : cases) {
        // Filled beforehand to show that the result replaces what was there, also when the read
        // fails: neither the stale section nor the stale command may survive.
        DosConfig settings{{{"stale", {}}}, {"stale"}};
        EXPECT_EQ(read_dos_settings(c.file, &settings), c.read) << c.file.path;
        EXPECT_EQ(settings, c.settings) << c.file.path;
    }
}

}  // namespace
