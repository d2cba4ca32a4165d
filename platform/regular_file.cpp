// SPDX-License-Identifier: MIT
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// Opens a path without blocking, retrying when a signal interrupts, then lets only a regular file
// through, blocking again and with its size. The caller owns the returned descriptor; one that
// fails the examination is closed here.
int open_without_blocking(int dirfd, const char *path, int flags, mode_t permissions) {
    int fd;
    do {
        fd = ::openat(dirfd, path, flags | O_NONBLOCK | O_CLOEXEC, permissions);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The length of the regular file open as `fd`, made blocking; false for anything else.
bool make_regular_blocking(int fd, uint64_t &size) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    // The flags are read first so that clearing O_NONBLOCK keeps the others, such as O_APPEND.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
    size = static_cast<uint64_t>(status.st_size);
    return true;
}

}  // namespace

RegularFile open_regular(const char *path, int flags, mode_t permissions) {
    return open_regular_at(AT_FDCWD, path, flags, permissions);
}

RegularFile open_regular_at(int dirfd, const char *path, int flags, mode_t permissions) {
    RegularFile file;
    int fd = open_without_blocking(dirfd, path, flags, permissions);
    if (fd < 0) return file;
    if (!make_regular_blocking(fd, file.size)) {
        ::close(fd);
        file.refused = true;
        // Set after the close, which may change errno itself; a failed fstat or fcntl also ends as
        // EINVAL.
        errno = EINVAL;
        return file;
    }
    file.fd = fd;
    return file;
}

}  // namespace platform
