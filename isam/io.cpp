#include "isam/io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/dos_name.h"

namespace isam::io {

struct File {
    int fd = -1;
    bool failed = false;
    const uint8_t *map = nullptr;  // the file's first map_size bytes, or null
    size_t map_size = 0;
    std::string path;
    std::string unnamed_stand_in;  // a create_unnamed file's temporary name, where it needs one
};

namespace {

long g_calls = 0;
long g_fail_in = 0;
long g_stand_ins = 0;

long g_hook_in = 0;
std::function<void()> g_hook;

// Counts a seam call and tells whether the fault hook makes this one fail.
bool injected_fault() {
    ++g_calls;
    if (g_hook_in > 0 && --g_hook_in == 0) {
        std::function<void()> hook = std::move(g_hook);
        g_hook = nullptr;
        hook();
    }
    if (g_fail_in > 0 && --g_fail_in == 0) {
        errno = EIO;
        return true;
    }
    return false;
}

int open_flags(Mode mode) {
    switch (mode) {
        case Mode::read:
            return O_RDONLY;
        case Mode::read_write:
            return O_RDWR;
        case Mode::write:
            return O_WRONLY | O_CREAT | O_TRUNC;
        case Mode::create_or_open:
            return O_RDWR | O_CREAT;
        case Mode::read_no_link:
            return O_RDONLY | O_NOFOLLOW;
        case Mode::create_new:
            return O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
        case Mode::read_write_no_link:
            return O_RDWR | O_NOFOLLOW;
    }
    return O_RDONLY;
}

bool fail(File *f) {
    f->failed = true;
    return false;
}

// Gives a new file the permission bits and, where the system allows, the owner and group
// of `like`. The bits are set last: a change of owner may clear set-id bits.
void take_owner_and_mode(int fd, const File *like) {
    struct stat st;
    if (fstat(like->fd, &st) != 0) return;
    if (fchown(fd, st.st_uid, st.st_gid) != 0 &&
        fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
        // not allowed: the file keeps this process's owner and group
    }
    if (fchmod(fd, st.st_mode & 07777) != 0) {
        // keeps the narrow bits it was created with
    }
}

// Opens without blocking (a FIFO would wait for a writer), refuses anything but a regular
// file, then makes the descriptor blocking again for ordinary reads and writes. A file
// that will take another's bits is created readable by its owner alone until it has them.
int open_regular(const std::string &path, Mode mode, const File *like) {
    bool takes_like = like && mode == Mode::create_new;
    int fd;
    do {
        fd = ::open(path.c_str(), open_flags(mode) | O_NONBLOCK | O_CLOEXEC,
                    takes_like ? 0600 : 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    if (takes_like) take_owner_and_mode(fd, like);
    struct stat st;
    int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

}  // namespace

File *wrap(int fd, const std::string &path) {
    auto *f = new (std::nothrow) File;
    if (!f) {
        ::close(fd);
        errno = ENOMEM;
        return nullptr;
    }
    f->fd = fd;
    f->path = path;
    return f;
}

File *open_path(const std::string &path, Mode mode, const File *like) {
    if (injected_fault()) return nullptr;
    int fd = open_regular(path, mode, like);
    if (fd < 0) return nullptr;
    return wrap(fd, path);
}

File *create_unnamed(const std::string &dir) {
    if (injected_fault()) return nullptr;
    std::string folder = dir.empty() ? "." : dir;
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) return wrap(fd, folder);
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return nullptr;
    // A file system without unnamed files: a hidden name of this process's own, which
    // link_new takes away again.
    std::string stand_in;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        stand_in =
            folder + "/.isam-" + std::to_string(::getpid()) + "-" + std::to_string(++g_stand_ins);
        fd = ::open(stand_in.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return nullptr;
    }
    if (fd < 0) return nullptr;
    File *f = wrap(fd, folder);
    if (f) {
        f->unnamed_stand_in = stand_in;
    } else {
        ::unlink(stand_in.c_str());
    }
    return f;
}

bool link_new(File *f, const std::string &path) {
    if (injected_fault()) return false;
    int r;
    if (f->unnamed_stand_in.empty()) {
        std::string self = "/proc/self/fd/" + std::to_string(f->fd);
        r = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
    } else {
        r = ::link(f->unnamed_stand_in.c_str(), path.c_str());
    }
    if (r != 0) return false;
    if (!f->unnamed_stand_in.empty()) ::unlink(f->unnamed_stand_in.c_str());
    f->unnamed_stand_in.clear();
    f->path = path;
    return true;
}

int hold_folder(int dirfd) {
    if (dirfd == AT_FDCWD) return -1;
    if (injected_fault()) return -2;
    int held = fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    return held < 0 ? -2 : held;
}

void release_folder(int folder) {
    if (folder >= 0) ::close(folder);
}

std::string folder_prefix(int folder) {
    // The kernel leads this name to the folder the descriptor holds, wherever it has moved.
    return folder < 0 ? std::string() : "/proc/self/fd/" + std::to_string(folder) + "/";
}

bool identity(File *f, Identity *out) {
    struct stat st;
    if (injected_fault() || fstat(f->fd, &st) != 0) return fail(f);
    out->device = st.st_dev;
    out->inode = st.st_ino;
    return true;
}

bool still_named(File *f, const std::string &path) {
    if (injected_fault()) return fail(f);
    struct stat named, open;
    if (fstat(f->fd, &open) != 0) return fail(f);
    if (::stat(path.c_str(), &named) != 0) return errno == ENOENT ? false : fail(f);
    return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

File *open(const char *dos_name, Mode mode) {
    return open_path(dos::host_path(dos_name), mode);
}

const std::string &path(const File *f) {
    return f->path;
}

void map(File *f) {
    struct stat st;
    if (injected_fault() || f->map || fstat(f->fd, &st) != 0 || st.st_size <= 0) return;
    auto size = static_cast<size_t>(st.st_size);
    void *p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, f->fd, 0);
    if (p == MAP_FAILED) return;
    f->map = static_cast<const uint8_t *>(p);
    f->map_size = size;
}

bool mapped(const File *f, uint64_t offset, size_t size) {
    return f->map && offset <= f->map_size && size <= f->map_size - offset;
}

size_t read_at(File *f, uint64_t offset, void *buf, size_t size) {
    if (injected_fault()) return fail(f), 0;
    if (mapped(f, offset, size)) {
        std::memcpy(buf, f->map + offset, size);
        return size;
    }
    auto *out = static_cast<char *>(buf);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(f->fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(f), 0;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

bool read_exact(File *f, uint64_t offset, void *buf, size_t size) {
    if (read_at(f, offset, buf, size) == size) return true;
    return fail(f);
}

bool write_at(File *f, uint64_t offset, const Piece *pieces, int count) {
    if (injected_fault()) return fail(f);
    constexpr int kMaxPieces = 4;
    if (count < 1 || count > kMaxPieces) return fail(f);
    iovec iov[kMaxPieces];
    for (int i = 0; i < count; ++i) {
        iov[i].iov_base = const_cast<void *>(pieces[i].data);
        iov[i].iov_len = pieces[i].size;
    }
    int first = 0;
    while (first < count) {
        ssize_t n = ::pwritev(f->fd, iov + first, count - first, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(f);
        offset += static_cast<uint64_t>(n);
        // A short write (a full disk, a signal) resumes behind what reached the file.
        auto left = static_cast<size_t>(n);
        while (first < count && left >= iov[first].iov_len)
            left -= iov[first++].iov_len;
        if (first < count) {
            iov[first].iov_base = static_cast<char *>(iov[first].iov_base) + left;
            iov[first].iov_len -= left;
        }
    }
    return true;
}

bool flush(File *f) {
    if (injected_fault()) return fail(f);
    return !f->failed;
}

bool sync(File *f) {
    if (injected_fault() || ::fsync(f->fd) != 0) return fail(f);
    return true;
}

bool length(File *f, uint64_t *out) {
    struct stat st;
    if (injected_fault() || fstat(f->fd, &st) != 0) return fail(f);
    *out = static_cast<uint64_t>(st.st_size);
    return true;
}

bool truncate(File *f, uint64_t size) {
    if (injected_fault() || ::ftruncate(f->fd, static_cast<off_t>(size)) != 0) return fail(f);
    return true;
}

bool error(const File *f) {
    return f->failed;
}

void raise_error(File *f) {
    f->failed = true;
}

bool lock(File *f, Lock kind) {
    if (injected_fault()) return false;
    struct flock request {};
    request.l_type = kind == Lock::exclusive ? F_WRLCK : F_RDLCK;
    request.l_whence = SEEK_SET;  // start 0, length 0: the whole file, however long
    int r;
    do {
        r = fcntl(f->fd, F_OFD_SETLK, &request);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

bool locked_by_other(File *f) {
    if (injected_fault()) return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    return fcntl(f->fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

bool close(File *f) {
    if (!f) return true;
    bool fault = injected_fault();
    if (f->map) ::munmap(const_cast<uint8_t *>(f->map), f->map_size);
    bool closed = ::close(f->fd) == 0;  // the descriptor is released either way
    if (!f->unnamed_stand_in.empty()) ::unlink(f->unnamed_stand_in.c_str());
    delete f;
    return closed && !fault;
}

Entry entry(const std::string &path) {
    if (injected_fault()) return Entry::unknown;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Entry::missing : Entry::unknown;
    return S_ISREG(st.st_mode) ? Entry::regular : Entry::other;
}

std::string final_path(const std::string &path) {
    if (injected_fault()) return {};
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return {};
    std::string out = resolved;
    std::free(resolved);
    return out;
}

bool remove(const std::string &path) {
    if (injected_fault()) return false;
    return ::unlink(path.c_str()) == 0;
}

bool rename(const std::string &from, const std::string &to) {
    if (injected_fault()) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

void fail_call(long n) {
    g_fail_in = n;
}

long call_count() {
    return g_calls;
}

void before_call(long n, std::function<void()> hook) {
    g_hook_in = n;
    g_hook = std::move(hook);
}

}  // namespace isam::io
