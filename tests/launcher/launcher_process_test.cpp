// The launcher as a whole process on the host, handing over to a stand-in kernel.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct LauncherRun {
    int exit_code;
    std::string output;
};

// Runs the launcher in `dir` with extra arguments, `environment` and standard output to a file.
LauncherRun run_launcher(const fs::path &dir, const std::vector<std::string> &environment) {
    fs::path output = dir / "launcher.out";
    pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(120);
        int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0 || dup2(out, 1) < 0 || dup2(in, 0) < 0) _exit(121);
        std::vector<char *> env;
        for (const std::string &entry : environment)
            env.push_back(const_cast<char *>(entry.c_str()));
        env.push_back(nullptr);
        const char *argv[] = {LAUNCHER_PATH, "ignored", "-x", nullptr};
        execve(LAUNCHER_PATH, const_cast<char *const *>(argv), env.data());
        _exit(122);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(output)};
}

class LauncherProcessTest : public ::testing::Test {
   protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("launcher_process_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<std::string> environment() const {
        return {"KERNEL_STUB_RECORD=" + (dir_ / "record.txt").string(), "KERNEL_STUB_PROBE=hello",
                "KERNEL_STUB_EXIT=42", "PATH=/usr/bin:/bin"};
    }
    fs::path dir_;
};

TEST_F(LauncherProcessTest, KernelGetsOnlyItsNameAndTheEnvironmentAndGivesTheExitCode) {
    // Files copied from DOS disks come in upper case; the DOS name still finds them.
    for (const char *name : {"kernel.exe", "KERNEL.EXE"}) {
        fs::remove(dir_ / "kernel.exe");
        fs::remove(dir_ / "KERNEL.EXE");
        fs::copy_file(KERNEL_STUB_PATH, dir_ / name);

        LauncherRun run = run_launcher(dir_, environment());
        EXPECT_EQ(run.exit_code, 42) << name;
        EXPECT_EQ(run.output, "") << name;  // not a terminal: no escape codes, no text
        EXPECT_EQ(read_file(dir_ / "record.txt"), "argc=1\nargv[0]=kernel.exe\nprobe=hello\n")
            << name;
    }
}

TEST_F(LauncherProcessTest, KernelThatCannotStartGives255AndNoText) {
    struct Case {
        const char *name;
        const char *contents;  // nullptr: no kernel.exe at all
    };
    const Case cases[] = {{"missing", nullptr}, {"not a program", "MZ this is no program\n"}};
    for (const Case &c : cases) {
        fs::remove(dir_ / "kernel.exe");
        if (c.contents) {
            std::ofstream(dir_ / "kernel.exe") << c.contents;
            fs::permissions(dir_ / "kernel.exe", fs::perms::owner_all);
        }
        LauncherRun run = run_launcher(dir_, environment());
        EXPECT_EQ(run.exit_code, 255) << c.name;
        EXPECT_EQ(run.output, "") << c.name;
        EXPECT_FALSE(fs::exists(dir_ / "record.txt")) << c.name;
    }
}

}  // namespace
