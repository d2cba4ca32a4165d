// SPDX-License-Identifier: MIT
// Opening a host file that must be a regular one. A FIFO, a device or a folder planted at
// the path is refused without waiting on it: the path is opened without blocking (a FIFO
// would wait for a writer), examined, and only a regular file is made blocking again.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace platform {

// What open_regular found.
struct RegularFile {
    int fd = -1;           // close-on-exec and blocking; -1 when nothing is open
    bool refused = false;  // something was opened but is no regular file (errno EINVAL)
    uint64_t size = 0;     // the file's length at the opening
};

// Opens `path` with the open(2) flags `flags` (O_NONBLOCK and O_CLOEXEC added), a file it
// creates taking `permissions` less the umask. Without a descriptor errno tells why.
RegularFile open_regular(const char *path, int flags, mode_t permissions = 0);
// The same for `path` relative to the folder `dirfd` (or AT_FDCWD), as openat(2) takes it.
RegularFile open_regular_at(int dirfd, const char *path, int flags, mode_t permissions = 0);

}  // namespace platform
