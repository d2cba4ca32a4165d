#include "isam/io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "isam/map_cache.h"
#include "platform/dos_name.h"

struct IsamStream {
    int fd;
    bool failed;
    const uint8_t *map;  // the file's first map_size bytes, or null
    size_t map_size;
    IsamStream *companion;
    uint8_t scratch[isam::io::kScratchSize];
};

namespace isam::io {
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
        case Mode::write_read:
            return O_RDWR | O_CREAT | O_TRUNC;
        case Mode::keep:
            return O_RDWR | O_CREAT;
    }
    return O_RDONLY;
}

bool fail(IsamStream *s) {
    s->failed = true;
    return false;
}

}  // namespace

IsamStream *open(const char *dos_name, Mode mode) {
    if (injected_fault()) return nullptr;
    std::string path = dos::host_path(dos_name);
    int fd;
    do {
        fd = ::open(path.c_str(), open_flags(mode) | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    auto *s = new (std::nothrow) IsamStream{fd, false, nullptr, 0, nullptr, {}};
    if (!s) {
        ::close(fd);
        errno = ENOMEM;
    }
    return s;
}

void map(IsamStream *s) {
    struct stat st;
    if (injected_fault() || s->map || fstat(s->fd, &st) != 0 || st.st_size <= 0) return;
    s->map = maps::acquire(s->fd, st);
    if (s->map) s->map_size = static_cast<size_t>(st.st_size);
}

bool mapped(const IsamStream *s, uint64_t offset, size_t size) {
    return s->map && offset <= s->map_size && size <= s->map_size - offset;
}

size_t read_at(IsamStream *s, uint64_t offset, void *buf, size_t size) {
    if (injected_fault()) return fail(s), 0;
    if (mapped(s, offset, size)) {
        std::memcpy(buf, s->map + offset, size);
        return size;
    }
    auto *out = static_cast<char *>(buf);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(s->fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(s), 0;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

bool read_exact(IsamStream *s, uint64_t offset, void *buf, size_t size) {
    if (read_at(s, offset, buf, size) == size) return true;
    return fail(s);
}

bool write_at(IsamStream *s, uint64_t offset, const Piece *pieces, int count) {
    if (injected_fault()) return fail(s);
    constexpr int kMaxPieces = 4;
    if (count < 1 || count > kMaxPieces) return fail(s);
    iovec iov[kMaxPieces];
    for (int i = 0; i < count; ++i) {
        iov[i].iov_base = const_cast<void *>(pieces[i].data);
        iov[i].iov_len = pieces[i].size;
    }
    int first = 0;
    while (first < count) {
        ssize_t n = ::pwritev(s->fd, iov + first, count - first, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(s);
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

bool flush(IsamStream *s) {
    if (injected_fault()) return fail(s);
    return !s->failed;
}

bool sync(IsamStream *s) {
    if (injected_fault() || ::fsync(s->fd) != 0) return fail(s);
    return true;
}

bool length(IsamStream *s, uint64_t *out) {
    struct stat st;
    if (injected_fault() || fstat(s->fd, &st) != 0) return fail(s);
    *out = static_cast<uint64_t>(st.st_size);
    return true;
}

bool error(const IsamStream *s) {
    return s->failed;
}

void raise_error(IsamStream *s) {
    s->failed = true;
}

uint8_t *scratch(IsamStream *s) {
    return s->scratch;
}

IsamStream *companion(const IsamStream *s) {
    return s->companion;
}

void set_companion(IsamStream *s, IsamStream *companion) {
    s->companion = companion;
}

bool close(IsamStream *s) {
    if (!s) return true;
    close(s->companion);
    bool fault = injected_fault();
    if (s->map) maps::release(s->map, s->map_size);
    bool closed = ::close(s->fd) == 0;  // the descriptor is released either way
    delete s;
    return closed && !fault;
}

bool remove(const char *dos_name) {
    if (injected_fault()) return false;
    std::string path = dos::host_path(dos_name);
    struct stat st;
    bool existed = ::stat(path.c_str(), &st) == 0;
    if (::unlink(path.c_str()) != 0) return false;
    if (existed) maps::forget(st.st_dev, st.st_ino);
    return true;
}

bool rename(const char *from_dos_name, const char *to_dos_name) {
    if (injected_fault()) return false;
    std::string from = dos::host_path(from_dos_name);
    std::string to = dos::host_path(to_dos_name);
    struct stat replaced;
    bool replacing = ::stat(to.c_str(), &replaced) == 0;
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    if (replacing) maps::forget(replaced.st_dev, replaced.st_ino);
    return true;
}

void fail_call(long n) {
    g_fail_in = n;
}

long call_count() {
    return g_calls;
}

}  // namespace isam::io
