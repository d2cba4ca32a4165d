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
};

namespace {

long g_calls = 0;
long g_fail_in = 0;

// Counts a seam call and tells whether the fault hook makes this one fail.
bool injected_fault() {
    ++g_calls;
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
    }
    return O_RDONLY;
}

bool fail(File *f) {
    f->failed = true;
    return false;
}

// Opens without blocking (a FIFO would wait for a writer), refuses anything but a regular
// file, then makes the descriptor blocking again for ordinary reads and writes.
int open_regular(const std::string &path, Mode mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), open_flags(mode) | O_NONBLOCK | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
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

File *open_path(const std::string &path, Mode mode) {
    if (injected_fault()) return nullptr;
    int fd = open_regular(path, mode);
    if (fd < 0) return nullptr;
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

}  // namespace isam::io
