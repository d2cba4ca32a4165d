// SPDX-License-Identifier: MIT
#include "tests/support/temp_dir_test.h"

#include <stdlib.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace quelma_test {

namespace {

// "<suite>.<test>" with the slashes of parameterized names made file-name safe.
std::string test_name() {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char &c : name) {
        if (c == '/') c = '_';
    }
    return name;
}

}  // namespace

void TempDirTest::SetUp() {
    // mkdtemp makes a folder nobody else has, so no folder planted there is reused.
    std::string pattern =
        (fs::temp_directory_path() / ("quelma_" + test_name() + "_XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    ASSERT_NE(mkdtemp(name.data()), nullptr) << pattern;
    dir_ = name.data();
    if (enter_ == Enter::yes) {
        old_ = fs::current_path();
        fs::current_path(dir_);
    }
}

void TempDirTest::TearDown() {
    if (!old_.empty()) fs::current_path(old_);
    if (!dir_.empty()) fs::remove_all(dir_);
}

}  // namespace quelma_test
