// SPDX-License-Identifier: MIT
// A fresh folder of each test's own, below the system's temporary folder, that the test
// runs in and that is removed after it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

namespace quelma_test {

class TempDirTest : public ::testing::Test {
   protected:
    // Whether the test runs with its folder as the current folder.
    enum class Enter { yes, no };

    explicit TempDirTest(Enter enter = Enter::yes) : enter_(enter) {}

    void SetUp() override;
    void TearDown() override;

    // The test's folder (absolute).
    const std::filesystem::path &dir() const { return dir_; }

   private:
    Enter enter_;
    std::filesystem::path dir_, old_;
};

}  // namespace quelma_test
