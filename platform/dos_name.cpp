// SPDX-License-Identifier: MIT
#include "platform/dos_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace dos {
namespace {

struct FolderCloser {
    void operator()(DIR *d) const { closedir(d); }
};

// The entries of `folder` of `dirfd`; none when it cannot be read (its names stay as given).
std::vector<std::string> entries(int dirfd, const std::string &folder) {
    std::vector<std::string> names;
    int fd = openat(dirfd, folder.empty() ? "." : folder.c_str(),
                    O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return names;
    std::unique_ptr<DIR, FolderCloser> d(fdopendir(fd));
    if (!d) {
        close(fd);
        return names;
    }
    while (dirent *e = readdir(d.get()))
        names.emplace_back(e->d_name);
    return names;
}

// The host's folders, relative to `dirfd`. Every listing succeeds, so the mappings over
// them always give a path.
Folders host_folders(int dirfd) {
    return {[dirfd](const std::string &folder, std::vector<std::string> *names) {
                *names = entries(dirfd, folder);
                return true;
            },
            [dirfd](const std::string &path) -> std::optional<bool> {
                struct stat st;
                return fstatat(dirfd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            }};
}

}  // namespace

std::string host_path(const char *dos_name) {
    return host_path_at(AT_FDCWD, dos_name);
}

std::string host_path_at(int dirfd, const char *dos_name) {
    return host_path(dos_name, host_folders(dirfd)).value_or(std::string());
}

std::string sibling_path(const std::string &found, const char *ending) {
    return sibling_path_at(AT_FDCWD, found, ending);
}

std::string sibling_path_at(int dirfd, const std::string &found, const char *ending) {
    return sibling_path(found, ending, host_folders(dirfd)).value_or(std::string());
}

}  // namespace dos
