// SPDX-License-Identifier: MIT
#include "platform/dos_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>

namespace dos {
namespace {

// Turns DOS names into host paths and derives the path of a file's sibling. host_path_at walks the
// name one component at a time, keeping an exact entry where one exists and otherwise scanning the
// directory resolved so far, so each lookup depends on the components before it. sibling_path_at
// builds its first candidate with sibling_name and then looks it up in the same two steps. Nothing
// is cached, so an answer reflects the directories at the time of the call.
bool exists(int dirfd, const std::string &path) {
    struct stat st;
    // A symbolic link counts as existing even when its target is missing, since the link itself is
    // examined.
    return fstatat(dirfd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

char fold(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_without_case(const char *a, const std::string &b) {
    size_t n = std::strlen(a);
    if (n != b.size()) return false;
    for (size_t i = 0; i < n; ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// The entry of directory `dir` that equals `component` without regard to case.
std::optional<std::string> find_without_case(int dirfd, const std::string &dir,
                                             const std::string &component) {
    int fd = openat(dirfd, dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    DIR *d = fdopendir(fd);
    if (!d) {
        // closedir would close the descriptor, but without a DIR nothing else owns it.
        close(fd);
        return std::nullopt;
    }
    std::optional<std::string> best;
    while (dirent *e = readdir(d)) {
        // readdir gives entries in no fixed order. Keeping the smallest name makes the result
        // repeatable: of Logo.vga and LOGO.VGA the latter wins.
        if (same_without_case(e->d_name, component) && (!best || *best > e->d_name)) {
            best = e->d_name;
        }
    }
    closedir(d);
    return best;
}

std::string join(const std::string &dir, const std::string &component) {
    if (dir.empty()) return component;
    // Keeps an entry of the root from becoming "//name".
    if (dir.back() == '/') return dir + component;
    return dir + "/" + component;
}

// `c` in the case of `like`: upper case where `like` is an upper-case letter.
char case_like(char c, char like) {
    bool upper = like >= 'A' && like <= 'Z';
    if (upper && c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return c;
}

// Where the last component of a path begins.
size_t name_start(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

std::string sibling_name(const std::string &found, const char *ending) {
    if (found.size() - name_start(found) < 3) return found;
    std::string name = found;
    for (size_t i = 0; i < 3 && ending[i]; ++i) {
        char &c = name[name.size() - 3 + i];
        // The case goes by each replaced character: "ocspages.dat" with "IDX" gives
        // "ocspages.idx". A digit counts as lower case, so "A.DA1" with "IDX" gives "A.IDx".
        c = case_like(ending[i], c);
    }
    return name;
}

std::string sibling_path(const std::string &found, const char *ending) {
    return sibling_path_at(AT_FDCWD, found, ending);
}

std::string sibling_path_at(int dirfd, const std::string &found, const char *ending) {
    size_t start = name_start(found);
    if (found.size() - start < 3) return found;
    std::string same_case = sibling_name(found, ending);
    if (exists(dirfd, same_case)) return same_case;
    std::string dir = same_case.substr(0, start);
    if (auto match = find_without_case(dirfd, dir, same_case.substr(start))) return dir + *match;
    return same_case;
}

std::string host_path(const char *dos_name) {
    return host_path_at(AT_FDCWD, dos_name);
}

std::string host_path_at(int dirfd, const char *dos_name) {
    const char *p = dos_name;
    std::string result(*p == '\\' || *p == '/' ? 1 : 0, '/');  // an absolute name keeps its root
    std::string component;
    auto take = [&]() {
        // Leading, doubled and trailing separators leave an empty component, which adds nothing:
        // "a//b/" becomes "a/b".
        if (component.empty()) return;
        std::string exact = join(result, component);
        if (component == "." || component == ".." || exists(dirfd, exact)) {
            result = exact;
        } else if (auto match = find_without_case(dirfd, result, component)) {
            result = join(result, *match);
        } else {
            // Once a directory is missing, later scans cannot open it, so the components below it
            // stay as given too.
            result = exact;
        }
        component.clear();
    };
    for (; *p; ++p) {
        if (*p == '\\' || *p == '/') {
            take();
        } else {
            component += *p;
        }
    }
    take();
    return result;
}

}  // namespace dos
