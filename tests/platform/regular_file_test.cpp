// SPDX-License-Identifier: MIT
#include "platform/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "tests/support/temp_dir_test.h"

using RegularFileTest = quelma_test::TempDirTest;

TEST_F(RegularFileTest, ARegularFileComesBackBlockingWithItsLength) {
    // The temporary stream closes at the end of this statement, so the five bytes are in the file
    // before it is opened.
    std::ofstream("plain") << "12345";
    platform::RegularFile file = platform::open_regular("plain", O_RDONLY);
    ASSERT_GE(file.fd, 0);
    EXPECT_FALSE(file.refused);
    EXPECT_EQ(file.size, 5u);
    int flags = fcntl(file.fd, F_GETFL);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(file.fd, F_GETFD) & FD_CLOEXEC, 0);
    close(file.fd);
}

TEST_F(RegularFileTest, AFifoWithoutWriterAndAFolderAreRefusedAtOnce) {
    // A blocking read-only open of a fifo waits for a writer, so with none here it would hang the
    // test.
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    ASSERT_EQ(mkdir("folder", 0700), 0);
    for (const char *path : {"pipe", "folder"}) {
        // Cleared so that the second path cannot pass on the EINVAL left by the first.
        errno = 0;
        platform::RegularFile file = platform::open_regular(path, O_RDONLY);
        EXPECT_EQ(file.fd, -1) << path;
        EXPECT_TRUE(file.refused) << path;
        EXPECT_EQ(errno, EINVAL) << path;
    }
}

// Both kinds of failure give fd -1; only the refused flag tells them apart.
TEST_F(RegularFileTest, AMissingFileIsNoRefusal) {
    platform::RegularFile file = platform::open_regular("missing", O_RDONLY);
    EXPECT_EQ(file.fd, -1);
    EXPECT_FALSE(file.refused);
    EXPECT_EQ(errno, ENOENT);
}
