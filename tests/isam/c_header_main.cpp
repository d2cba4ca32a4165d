// SPDX-License-Identifier: MIT
// Runs the C workload of c_header_test.c in a temporary directory.
#include "isam_test_util.h"

extern "C" int c_header_workload(void);

namespace isamtest {
namespace {

using CHeaderTest = TempDirTest;

TEST_F(CHeaderTest, HeaderServesACProgram) {
    EXPECT_EQ(c_header_workload(), 0);
}

}  // namespace
}  // namespace isamtest
