#include "isam/io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "platform/dos_name.h"
#include "platform/regular_file.h"

namespace isam::io {

struct File {
    int fd = -1;
    bool failed = false;
    bool open_for_writing = false;
    uint8_t *map = nullptr;  // the file's first map_size bytes, or null
    size_t map_size = 0;
    // Writes are stores into the map, which then covers the whole file: the map is shared
    // and writable, so a store is in the kernel's page cache the moment it is made.
    bool stores = false;
    // With stores: the length the file would have without the room reserved past the last
    // byte written (its length when mapped, raised by every write that reaches further),
    // and its length with that room.
    uint64_t written_end = 0;
    uint64_t length = 0;
    std::string path;
    std::string unnamed_stand_in;  // a create_unnamed file's temporary name, where it needs one
};

namespace {

long g_calls = 0;
long g_fail_in = 0;
long g_stand_ins = 0;

long g_hook_in = 0;
std::function<void()> g_hook;

bool g_stores_allowed = true;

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

// Refuses anything but a regular file, without waiting on a FIFO (EINVAL). A file that
// will take another's bits is created readable by its owner alone until it has them.
int open_regular(const std::string &path, Mode mode, const File *like) {
    bool takes_like = like && mode == Mode::create_new;
    int fd = platform::open_regular(path.c_str(), open_flags(mode), takes_like ? 0600 : 0666).fd;
    if (fd >= 0 && takes_like) take_owner_and_mode(fd, like);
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
    int flags = fcntl(fd, F_GETFL);
    f->open_for_writing = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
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
    void *p = MAP_FAILED;
    if (f->open_for_writing && g_stores_allowed) {
        p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, f->fd, 0);
    }
    f->stores = p != MAP_FAILED;
    if (!f->stores) p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, f->fd, 0);
    if (p == MAP_FAILED) return;
    f->map = static_cast<uint8_t *>(p);
    f->map_size = size;
    f->written_end = f->length = size;
}

bool mapped(const File *f, uint64_t offset, size_t size) {
    return f->map && offset <= f->map_size && size <= f->map_size - offset;
}

bool stores(const File *f) {
    return f->stores;
}

void allow_stores(bool allowed) {
    g_stores_allowed = allowed;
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

namespace {

constexpr int kMaxPieces = 4;

size_t total_size(const Piece *pieces, int count) {
    size_t total = 0;
    for (int i = 0; i < count; ++i)
        total += pieces[i].size;
    return total;
}

bool write_calls(File *f, uint64_t offset, const Piece *pieces, int count) {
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

template <class Word>
void store_word(uint8_t *to, const void *from) {
    Word w;
    std::memcpy(&w, from, sizeof w);
    std::memcpy(to, &w, sizeof w);
}

// A piece of two, four or eight bytes (a field of the header, a link word) is stored with
// one store, which a program's death cannot cut in two; longer ones are copied.
void store_piece(uint8_t *to, const Piece &piece) {
    switch (piece.size) {
        case 2:
            return store_word<uint16_t>(to, piece.data);
        case 4:
            return store_word<uint32_t>(to, piece.data);
        case 8:
            return store_word<uint64_t>(to, piece.data);
        default:
            if (piece.size) std::memcpy(to, piece.data, piece.size);
    }
}

// How far the file grows at once when a write reaches past its end: doubling, by 64 KiB at
// least and 64 MiB at most, so that a growing file costs few system calls.
uint64_t grown_size(uint64_t size, uint64_t end) {
    constexpr uint64_t kMinStep = 64 << 10, kMaxStep = 64 << 20;
    return std::max(end, size + std::clamp(size, kMinStep, kMaxStep));
}

int reserve(int fd, uint64_t size) {
    int r;
    do {
        r = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
    } while (r == EINTR);
    return r;
}

enum class Grown { covered, not_mapped, failed };

// Makes the file and its map reach `end`. The blocks are reserved before any store lands
// in them, so a full disk fails here, as a write call would, and never as a fault at a
// store. Where the large step does not fit, exactly `end` is tried. The map that cannot
// follow (not_mapped) leaves the write to a write call.
Grown grow(File *f, uint64_t end) {
    if (injected_fault()) return Grown::failed;
    uint64_t size = grown_size(f->map_size, end);
    int r = reserve(f->fd, size);
    if (r != 0 && size > end) r = reserve(f->fd, size = end);
    if (r != 0) {
        errno = r;
        return Grown::failed;
    }
    f->length = std::max(f->length, size);
    void *p = ::mremap(f->map, f->map_size, static_cast<size_t>(size), MREMAP_MAYMOVE);
    if (p == MAP_FAILED) return Grown::not_mapped;
    f->map = static_cast<uint8_t *>(p);
    f->map_size = static_cast<size_t>(size);
    return Grown::covered;
}

void store(File *f, uint64_t offset, const Piece *pieces, int count) {
    uint8_t *to = f->map + offset;
    for (int i = 0; i < count; ++i) {
        store_piece(to, pieces[i]);
        to += pieces[i].size;
    }
    // The stores of one write are not moved past those of the next: a program that dies
    // leaves them in the file in the order the write protocol makes them.
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace

bool write_at(File *f, uint64_t offset, const Piece *pieces, int count) {
    if (injected_fault()) return fail(f);
    if (count < 1 || count > kMaxPieces) return fail(f);
    uint64_t end = offset + total_size(pieces, count);
    if (f->stores) {
        Grown grown = end <= f->map_size ? Grown::covered : grow(f, end);
        if (grown == Grown::failed) return fail(f);
        f->written_end = std::max(f->written_end, end);
        if (grown == Grown::covered) {
            store(f, offset, pieces, count);
            return true;
        }
    }
    return write_calls(f, offset, pieces, count);
}

bool write_fields(File *f, uint64_t offset, const uint8_t *image, size_t size, const Field *fields,
                  int count) {
    if (!f->stores || !mapped(f, offset, size)) {
        Piece whole{image, size};
        return write_at(f, offset, &whole, 1);
    }
    if (injected_fault()) return fail(f);
    for (int i = 0; i < count; ++i) {
        const Field &field = fields[i];
        if (field.offset + field.size > size) return fail(f);
        Piece piece{image + field.offset, field.size};
        uint8_t *to = f->map + offset + field.offset;
        if (std::memcmp(to, piece.data, piece.size) != 0) store(f, to - f->map, &piece, 1);
    }
    return true;
}

bool give_back_room(File *f) {
    if (!f->stores || f->written_end >= f->length) return true;
    if (injected_fault() || ::ftruncate(f->fd, static_cast<off_t>(f->written_end)) != 0) {
        return fail(f);
    }
    f->length = f->written_end;
    if (f->map_size <= f->written_end) return true;
    // The map must not reach past the end of the file, where a store would be lost.
    void *p = ::mremap(f->map, f->map_size, static_cast<size_t>(f->written_end), 0);
    if (p == MAP_FAILED) {
        ::munmap(f->map, f->map_size);
        f->map = nullptr;
        f->stores = false;
        return true;
    }
    f->map_size = static_cast<size_t>(f->written_end);
    return true;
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

Locked lock_within(File *f, Lock kind, unsigned wait_ms) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
    // Short pauses first: a writer's flush usually lets go within milliseconds.
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (lock(f, kind)) return Locked::ok;
        if (errno != EAGAIN && errno != EACCES) return Locked::failed;
        auto now = Clock::now();
        if (now >= deadline) return Locked::busy;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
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
    if (f->map) ::munmap(f->map, f->map_size);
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
