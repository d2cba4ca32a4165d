// SPDX-License-Identifier: MIT
#include "isam/io.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "dosname/dos_name.h"

namespace isam::io {

struct File {
    int fd = -1;
    int dirfd = AT_FDCWD;  // the folder `name` is relative to, held by its Folder
    bool failed = false;
    // The map: `mapped_size` bytes from `map` are mapped, of which reads take the first
    // `map_size`, never past `length`.
    const uint8_t *map = nullptr;
    size_t map_size = 0;
    size_t mapped_size = 0;
    // The kept length (see kept_length), and the most the file may grow to in this process
    // (RLIMIT_FSIZE): a write past that would end the program with SIGXFSZ.
    uint64_t length = 0;
    uint64_t size_limit = UINT64_MAX;
    // Writes up to here were checked against a limit read for them; past it the limit is
    // read again, so that a lowered limit fails a write (EFBIG) rather than end the program.
    uint64_t limit_checked_to = 0;
    bool skip_syncs = false;  // barriers do nothing (ISAM_NO_SYNC)
    std::string name;
    std::string hidden;  // a create_hidden file's name until link_new names it
    // The range locks this file holds, as this process took them (range_locked_in_process).
    struct Held {
        uint64_t start, length;
        Lock kind;
    };
    std::vector<Held> held;
    Identity id;
    bool id_known = false;
    // Every open file of the process, for drop_inherited.
    File *prev = nullptr;
    File *next = nullptr;
};

namespace {

long g_calls = 0;
long g_fail_in = 0;
long g_hidden_names = 0;

long g_hook_in = 0;
std::function<void()> g_hook;

File *g_open_files = nullptr;  // the head of the list of open files

std::function<void(const Event &)> g_observer;

uint64_t inode_of(int fd) {
    struct stat st;
    return fd >= 0 && ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

// Tells the observer, if there is one, of a change a power loss could undo.
void tell_observer(Event::Kind kind, int fd, uint64_t offset = 0, std::string data = {},
                   std::string name = {}, std::string to = {}) {
    if (!g_observer) return;
    Event e{kind, inode_of(fd), offset, std::move(data), std::move(name), std::move(to)};
    g_observer(e);
}

// The bytes of a gathered write, for the observer.
std::string joined(const Piece *pieces, int count) {
    std::string bytes;
    if (!g_observer) return bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(static_cast<const char *>(pieces[i].data), pieces[i].size);
    return bytes;
}

void track(File *f) {
    f->next = g_open_files;
    if (g_open_files) g_open_files->prev = f;
    g_open_files = f;
}

void untrack(File *f) {
    if (f->prev) f->prev->next = f->next;
    if (f->next) f->next->prev = f->prev;
    if (g_open_files == f) g_open_files = f->next;
}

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

void tell(Why *why, Why what) {
    if (why) *why = what;
}

Why why_of(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case EBADF:
            return Why::missing;
        case EEXIST:
            return Why::exists;
        case EXDEV:
            return Why::cross_device;
        case EMFILE:
        case ENFILE:
            return Why::no_descriptors;
        case EINVAL:
        case ELOOP:
        case EISDIR:
        case ENXIO:
            return Why::not_regular;
        default:
            return Why::other;
    }
}

int open_flags(Mode mode) {
    switch (mode) {
        case Mode::read:
            return O_RDONLY;
        case Mode::read_write:
            return O_RDWR;
        case Mode::write:
            return O_WRONLY | O_CREAT;  // cut once the file is known to be the one named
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

// How far writes may grow a file before the size limit is read again.
constexpr uint64_t kLimitStep = 1 << 20;

uint64_t file_size_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return UINT64_MAX;
    }
    return static_cast<uint64_t>(limit.rlim_cur);
}

File *wrap(int fd, int dirfd, const std::string &name, uint64_t size) {
    auto *f = new (std::nothrow) File;
    if (!f) {
        ::close(fd);
        errno = ENOMEM;
        return nullptr;
    }
    f->fd = fd;
    f->dirfd = dirfd;
    f->name = name;
    f->length = size;
    f->size_limit = file_size_limit();
    f->limit_checked_to = std::max(size, uint64_t{kLimitStep}) + kLimitStep;
    track(f);
    return f;
}

std::string folder_part(const std::string &name) {
    size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

}  // namespace

Folder::~Folder() {
    if (owned_ && fd_ >= 0) ::close(fd_);
}

Folder::Folder(Folder &&other) noexcept : fd_(other.fd_), owned_(other.owned_) {
    other.fd_ = -1;
}

Folder &Folder::operator=(Folder &&other) noexcept {
    if (this != &other) {
        if (owned_ && fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        owned_ = other.owned_;
        other.fd_ = -1;
    }
    return *this;
}

int Folder::fd() const {
    return fd_ < 0 ? AT_FDCWD : fd_;
}

bool hold(int dirfd, Folder *out, Why *why) {
    if (dirfd == AT_FDCWD) {
        *out = Folder();
        return true;
    }
    if (injected_fault()) return tell(why, Why::other), false;
    int held = fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    struct stat st;
    if (held >= 0 && (fstat(held, &st) != 0 || !S_ISDIR(st.st_mode))) {
        ::close(held);
        held = -1;
        errno = ENOTDIR;
    }
    if (held < 0) return tell(why, why_of(errno)), false;
    Folder folder;
    folder.fd_ = held;
    *out = std::move(folder);
    return true;
}

Folder folder_of(const File *f) {
    Folder view;
    view.fd_ = f->dirfd == AT_FDCWD ? -1 : f->dirfd;
    view.owned_ = false;
    return view;
}

namespace {

struct FolderCloser {
    void operator()(DIR *d) const { ::closedir(d); }
};

// Every name of the open folder `d` but "." and ".."; false when reading it failed.
bool read_names(DIR *d, std::vector<std::string> *names) {
    for (;;) {
        errno = 0;
        const dirent *e = ::readdir(d);
        if (!e) return errno == 0;
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            names->emplace_back(e->d_name);
        }
    }
}

// Whether something lies at `path` of `dir`, links not followed: false where the path
// leads nowhere or may not be looked at (the folder's listing then decides, as for a
// name that is missing); nothing when the look-up failed otherwise.
std::optional<bool> lies_at(const Folder &dir, const std::string &path, Why *why) {
    if (injected_fault()) return tell(why, Why::other), std::nullopt;
    struct stat st;
    if (::fstatat(dir.fd(), path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EACCES ||
        errno == ENAMETOOLONG) {
        return false;  // what opening the name finds, it tells as for any missing name
    }
    return tell(why, why_of(errno) == Why::no_descriptors ? Why::no_descriptors : Why::other),
           std::nullopt;
}

// The folders of `dir` as the DOS name mapping lists them: through the seam, a failed
// listing telling `why`.
dos::Folders folders_in(const Folder &dir, Why *why) {
    return {[&dir, why](const std::string &folder, std::vector<std::string> *names) {
                return folder_entries(dir, folder, names, why);
            },
            [&dir, why](const std::string &path) { return lies_at(dir, path, why); }};
}

}  // namespace

std::string host_name(const Folder &dir, const char *dos_name, Why *why) {
    return dos::host_path(dos_name, folders_in(dir, why)).value_or(std::string());
}

std::string sibling(const File *f, const char *ending, Why *why) {
    return sibling_of_name(folder_of(f), f->name, ending, why);
}

std::string sibling_of_name(const Folder &dir, const std::string &name, const char *ending,
                            Why *why) {
    return dos::sibling_path(name, ending, folders_in(dir, why)).value_or(std::string());
}

bool folder_entries(const Folder &dir, const std::string &name, std::vector<std::string> *names,
                    Why *why) {
    names->clear();
    if (injected_fault()) return tell(why, Why::other), false;
    // O_DIRECTORY refuses anything else before it is opened; O_NONBLOCK is for good measure.
    int fd = ::openat(dir.fd(), name.empty() ? "." : name.c_str(),
                      O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // No folder there, or none that may be read: nothing in it can be matched.
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EACCES ||
            errno == ENAMETOOLONG) {
            return true;
        }
        return tell(why, why_of(errno) == Why::no_descriptors ? Why::no_descriptors : Why::other),
               false;
    }
    std::unique_ptr<DIR, FolderCloser> d(::fdopendir(fd));
    if (!d) {
        ::close(fd);
        return tell(why, Why::other), false;
    }
    if (!read_names(d.get(), names)) return tell(why, Why::other), false;
    return true;
}

namespace {

bool writes(Mode mode) {
    return mode == Mode::read_write || mode == Mode::write || mode == Mode::create_or_open;
}

// Opens `name` without waiting on what lies there (a FIFO would wait for a writer, a
// device for its line), and keeps it only when it is a regular file, made blocking again
// for its reads and writes; -1 otherwise, with `why` not_regular for anything else, or as
// the failed call tells. `*size` is the file's length at the opening.
int open_regular(int dirfd, const std::string &name, int flags, mode_t permissions, uint64_t *size,
                 Why *why) {
    int fd;
    do {
        fd = ::openat(dirfd, name.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, permissions);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return tell(why, why_of(errno)), -1;
    struct stat st;
    bool seen = ::fstat(fd, &st) == 0;
    if (!seen || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return tell(why, seen ? Why::not_regular : Why::other), -1;
    }
    int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return tell(why, Why::other), -1;
    }
    *size = static_cast<uint64_t>(st.st_size);
    return fd;
}

// A symbolic link that another user made (neither this process's user nor root): never
// followed for writing, as the system's protected_symlinks rule does in sticky folders, so
// that nobody who may write the folder can aim our writes at a file of their choice.
bool planted_link(int dirfd, const std::string &name) {
    struct stat st;
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return S_ISLNK(st.st_mode) && st.st_uid != ::geteuid() && st.st_uid != 0;
}

}  // namespace

File *open(const Folder &dir, const std::string &name, Mode mode, Why *why, const File *like) {
    if (injected_fault() || name.empty()) return tell(why, Why::other), nullptr;
    if (writes(mode) && planted_link(dir.fd(), name)) return tell(why, Why::not_regular), nullptr;
    bool takes_like = like && mode == Mode::create_new;
    // A file that will take another's bits is readable by its owner alone until it has them.
    uint64_t size = 0;
    int fd = open_regular(dir.fd(), name, open_flags(mode), takes_like ? 0600 : 0666, &size, why);
    if (fd < 0) return nullptr;
    // The link may have been put in place between the look and the open.
    if (writes(mode) && planted_link(dir.fd(), name)) {
        ::close(fd);
        return tell(why, Why::not_regular), nullptr;
    }
    if (writes(mode) || mode == Mode::create_new) {
        tell_observer(Event::Kind::open, fd, 0, {}, name);
    }
    if (mode == Mode::write && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return tell(why, Why::other), nullptr;
    }
    if (mode == Mode::write) tell_observer(Event::Kind::truncate, fd);
    if (takes_like) take_owner_and_mode(fd, like);
    File *f = wrap(fd, dir.fd(), name, mode == Mode::write ? 0 : size);
    if (!f) tell(why, Why::other);
    return f;
}

File *create_hidden(const Folder &dir, const std::string &beside, const File *like) {
    if (injected_fault()) return nullptr;
    std::string folder = folder_part(beside);
    int fd = -1;
    std::string hidden;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        hidden = folder + ".isam-" + std::to_string(process_id()) + "-" +
                 std::to_string(++g_hidden_names);
        fd = ::openat(dir.fd(), hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      like ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) return nullptr;
    }
    if (fd < 0) return nullptr;
    tell_observer(Event::Kind::open, fd, 0, {}, hidden);
    if (like) take_owner_and_mode(fd, like);
    File *f = wrap(fd, dir.fd(), hidden, 0);
    if (!f) {
        ::unlinkat(dir.fd(), hidden.c_str(), 0);
        return nullptr;
    }
    f->hidden = hidden;
    if (!lock(f, Lock::exclusive)) {
        close(f);
        return nullptr;
    }
    return f;
}

bool link_new(File *f, const std::string &name, Why *why) {
    if (injected_fault() || f->hidden.empty()) return tell(why, Why::other), false;
    if (::linkat(f->dirfd, f->hidden.c_str(), f->dirfd, name.c_str(), 0) != 0) {
        bool no_links = errno == EPERM || errno == EOPNOTSUPP;
        return tell(why, no_links ? Why::no_links : why_of(errno)), false;
    }
    tell_observer(Event::Kind::link, f->fd, 0, {}, name);
    ::unlinkat(f->dirfd, f->hidden.c_str(), 0);
    tell_observer(Event::Kind::remove, -1, 0, {}, f->hidden);
    f->hidden.clear();
    f->name = name;
    return true;
}

bool rename(File *f, const std::string &name, Why *why) {
    if (injected_fault()) return tell(why, Why::other), false;
    if (::renameat(f->dirfd, f->name.c_str(), f->dirfd, name.c_str()) != 0) {
        return tell(why, why_of(errno)), false;
    }
    tell_observer(Event::Kind::rename, -1, 0, {}, f->name, name);
    f->hidden.clear();
    f->name = name;
    return true;
}

bool identity(File *f, Identity *out) {
    struct stat st;
    if (injected_fault() || fstat(f->fd, &st) != 0) return false;
    out->device = st.st_dev;
    out->inode = st.st_ino;
    return true;
}

bool still_named(File *f, Why *why) {
    if (injected_fault()) return tell(why, Why::other), false;
    struct stat named, open;
    if (fstat(f->fd, &open) != 0) return tell(why, Why::other), false;
    if (fstatat(f->dirfd, f->name.c_str(), &named, 0) != 0) {
        return tell(why, why_of(errno)), false;
    }
    if (named.st_dev == open.st_dev && named.st_ino == open.st_ino) return true;
    tell(why, Why::none);
    return false;
}

const std::string &path(const File *f) {
    return f->name;
}

std::string final_name(const File *f) {
    if (injected_fault()) return {};
    std::string name = f->name;
    constexpr int kMostLinks = 40;  // as the system follows them
    for (int hop = 0; hop < kMostLinks; ++hop) {
        char target[PATH_MAX];
        ssize_t n = ::readlinkat(f->dirfd, name.c_str(), target, sizeof target);
        if (n < 0) return errno == EINVAL ? name : std::string();  // EINVAL: not a link
        if (n == 0 || static_cast<size_t>(n) == sizeof target) return {};
        std::string to(target, static_cast<size_t>(n));
        name = to.front() == '/' ? to : folder_part(name) + to;
    }
    return {};
}

namespace {

void unmap(File *f) {
    if (f->map) ::munmap(const_cast<uint8_t *>(f->map), f->mapped_size);
    f->map = nullptr;
    f->map_size = f->mapped_size = 0;
}

size_t page_size() {
    static const size_t size = [] {
        long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<size_t>(page) : size_t{4096};
    }();
    return size;
}

// Keeps the map from serving anything at or past `length`, the file's length now: the
// pages wholly past it go (a touch of them would end the program), and reads take no byte
// of the last page past it.
void shrink_map(File *f, uint64_t length) {
    if (!f->map || length >= f->map_size) return;
    size_t keep = static_cast<size_t>((length + page_size() - 1) / page_size() * page_size());
    if (keep == 0) return unmap(f);
    if (keep < f->mapped_size) {
        ::munmap(const_cast<uint8_t *>(f->map) + keep, f->mapped_size - keep);
        f->mapped_size = keep;
    }
    f->map_size = static_cast<size_t>(length);
}

// Keeps the length the system gives.
void learn_length(File *f, const struct stat &st) {
    f->length = static_cast<uint64_t>(st.st_size);
    shrink_map(f, f->length);
}

}  // namespace

void map(File *f, uint64_t size) {
    if (injected_fault()) return;
    unmap(f);
    struct stat st;
    if (fstat(f->fd, &st) != 0) return;
    learn_length(f, st);
    size = std::min(size, f->length);  // no page past the end
    if (size == 0 || size > SIZE_MAX) return;
    // A hole, where the file system is full, can fault even on a read: such a file is read
    // with system calls.
    off_t hole = ::lseek(f->fd, 0, SEEK_HOLE);
    if (hole < 0 || static_cast<uint64_t>(hole) < size) return;
    void *p = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, f->fd, 0);
    if (p == MAP_FAILED) return;
    f->map = static_cast<const uint8_t *>(p);
    f->map_size = f->mapped_size = static_cast<size_t>(size);
}

bool mapped(const File *f, uint64_t offset, size_t size) {
    return f->map && offset <= f->map_size && size <= f->map_size - offset;
}

const uint8_t *map_view(const File *f, uint64_t offset, size_t size) {
    return mapped(f, offset, size) ? f->map + offset : nullptr;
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
        if (n < 0) return fail(f);
        if (n == 0) {
            // Only an empty piece is left: nothing more to write.
            if (iov[first].iov_len == 0) {
                ++first;
                continue;
            }
            return fail(f);
        }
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

}  // namespace

bool write_at(File *f, uint64_t offset, const Piece *pieces, int count) {
    if (injected_fault()) return fail(f);
    if (count < 1 || count > kMaxPieces) return fail(f);
    uint64_t end = offset + total_size(pieces, count);
    if (end > f->limit_checked_to) {
        f->size_limit = file_size_limit();
        f->limit_checked_to = end + kLimitStep;
    }
    if (end > f->size_limit) {
        errno = EFBIG;  // the system would end the program with SIGXFSZ instead
        return fail(f);
    }
    if (!write_calls(f, offset, pieces, count)) return false;
    tell_observer(Event::Kind::write, f->fd, offset, joined(pieces, count));
    f->length = std::max(f->length, end);
    return true;
}

bool sync(File *f) {
    if (injected_fault() || ::fsync(f->fd) != 0) return fail(f);
    tell_observer(Event::Kind::sync, f->fd);
    return true;
}

bool sync_data(File *f) {
    if (injected_fault() || ::fdatasync(f->fd) != 0) return fail(f);
    tell_observer(Event::Kind::sync, f->fd);
    return true;
}

bool barrier(File *f) {
    return f->skip_syncs || sync_data(f);
}

void start_writeback(File *f, uint64_t offset, uint64_t size) {
    if (f->skip_syncs) return;
    ::sync_file_range(f->fd, static_cast<off_t>(offset), static_cast<off_t>(size),
                      SYNC_FILE_RANGE_WRITE);
}

bool folder_barrier(const File *f, const Folder &dir, const std::string &name) {
    return f->skip_syncs || sync_folder(dir, name);
}

void skip_syncs(File *f) {
    f->skip_syncs = true;
}

bool skips_syncs(const File *f) {
    return f->skip_syncs;
}

uint32_t random_word() {
    uint32_t word = 0;
    if (injected_fault() || ::getrandom(&word, sizeof word, GRND_NONBLOCK) != sizeof word) {
        // Any word that differs from the last will do: the clock and a count.
        static uint32_t count = 0;
        auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        word = static_cast<uint32_t>(now ^ (now >> 32)) ^ (++count * 2654435761u);
    }
    return word;
}

bool sync_folder(const Folder &dir, const std::string &name) {
    if (injected_fault()) return false;
    // A held folder's descriptor is a path only, which cannot be synced: open it again.
    std::string part = folder_part(name);
    int fd =
        ::openat(dir.fd(), part.empty() ? "." : part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (synced) tell_observer(Event::Kind::folder_sync, -1);
    return synced;
}

bool length(File *f, uint64_t *out) {
    struct stat st;
    if (injected_fault() || fstat(f->fd, &st) != 0) return false;
    learn_length(f, st);
    *out = f->length;
    return true;
}

uint64_t kept_length(const File *f) {
    return f->length;
}

uint64_t writable_end(const File *f) {
    return f->size_limit;
}

void refresh_limit(File *f) {
    f->size_limit = file_size_limit();
    f->limit_checked_to = std::max(f->length, uint64_t{kLimitStep}) + kLimitStep;
}

bool truncate(File *f, uint64_t size) {
    if (injected_fault() || ::ftruncate(f->fd, static_cast<off_t>(size)) != 0) return fail(f);
    tell_observer(Event::Kind::truncate, f->fd, size);
    f->length = size;
    shrink_map(f, size);
    return true;
}

bool error(const File *f) {
    return f->failed;
}

void raise_error(File *f) {
    f->failed = true;
}

namespace {

bool overlaps(uint64_t a, uint64_t alen, uint64_t b, uint64_t blen) {
    uint64_t a_end = alen == 0 ? UINT64_MAX : a + alen;
    uint64_t b_end = blen == 0 ? UINT64_MAX : b + blen;
    return a < b_end && b < a_end;
}

// Notes what the file now holds of [start, start + length) (kind, or nothing when null), as
// the system counts it: a lock replaces what the file held of its range.
void note_held(File *f, uint64_t start, uint64_t length, const Lock *kind) {
    std::vector<File::Held> kept;
    uint64_t end = length == 0 ? UINT64_MAX : start + length;
    for (const File::Held &h : f->held) {
        if (!overlaps(h.start, h.length, start, length)) {
            kept.push_back(h);
            continue;
        }
        uint64_t h_end = h.length == 0 ? UINT64_MAX : h.start + h.length;
        if (h.start < start) kept.push_back({h.start, start - h.start, h.kind});
        if (h_end > end) kept.push_back({end, h_end == UINT64_MAX ? 0 : h_end - end, h.kind});
    }
    if (kind) kept.push_back({start, length, *kind});
    f->held = std::move(kept);
}

bool set_lock(File *f, int type, uint64_t start, uint64_t length) {
    struct flock request {};
    request.l_type = static_cast<short>(type);
    request.l_whence = SEEK_SET;  // length 0: to the end of any file, however long
    request.l_start = static_cast<off_t>(start);
    request.l_len = static_cast<off_t>(length);
    int r;
    do {
        r = fcntl(f->fd, F_OFD_SETLK, &request);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

// Learns the file's identity once, for range_locked_in_process.
bool know_identity(File *f) {
    if (f->id_known) return true;
    struct stat st;
    if (f->fd < 0 || fstat(f->fd, &st) != 0) return false;
    f->id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    f->id_known = true;
    return true;
}

bool take(File *f, uint64_t start, uint64_t length, Lock kind, Why *why) {
    if (injected_fault()) return tell(why, Why::other), false;
    if (!know_identity(f)) return tell(why, Why::other), false;
    if (!set_lock(f, kind == Lock::exclusive ? F_WRLCK : F_RDLCK, start, length)) {
        return tell(why, errno == EAGAIN || errno == EACCES ? Why::busy : Why::other), false;
    }
    note_held(f, start, length, &kind);
    return true;
}

int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

bool lock(File *f, Lock kind, Why *why) {
    return take(f, 0, 0, kind, why);
}

bool lock_range(File *f, uint64_t start, uint64_t length, Lock kind, Why *why) {
    return take(f, start, length, kind, why);
}

bool unlock_range(File *f, uint64_t start, uint64_t length) {
    if (injected_fault() || !set_lock(f, F_UNLCK, start, length)) return false;
    note_held(f, start, length, nullptr);
    return true;
}

Deadline::Deadline(unsigned wait_ms) : at_ns_(steady_ns() + int64_t{wait_ms} * 1000000) {}

bool Deadline::passed() const {
    return steady_ns() >= at_ns_;
}

void Deadline::pause() {
    // Short pauses first (20 us, doubling): a reader's call lets go within microseconds, a
    // writer's flush within milliseconds; never more than 10 ms, so that a wait ends soon
    // after the file is free.
    int64_t left = at_ns_ - steady_ns();
    if (left <= 0) return;
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(pause_ns_, left)));
    pause_ns_ = std::min<int64_t>(pause_ns_ * 2, 10000000);
}

Locked lock_range_until(File *f, uint64_t start, uint64_t length, Lock kind, Deadline &deadline) {
    for (;;) {
        Why why = Why::none;
        if (take(f, start, length, kind, &why)) return Locked::ok;
        if (why != Why::busy) return Locked::failed;
        if (deadline.passed()) return Locked::busy;
        deadline.pause();
    }
}

bool range_locked_by_other(File *f, uint64_t start, uint64_t length, Lock kind) {
    if (injected_fault()) return false;
    struct flock probe {};
    probe.l_type = kind == Lock::exclusive ? F_WRLCK : F_RDLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = static_cast<off_t>(start);
    probe.l_len = static_cast<off_t>(length);
    return fcntl(f->fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

bool locked_by_other(File *f) {
    return range_locked_by_other(f, 0, 0, Lock::exclusive);
}

bool range_locked_in_process(File *f, uint64_t start, uint64_t length, Lock kind) {
    if (!know_identity(f)) return false;
    for (const File *other = g_open_files; other; other = other->next) {
        if (other == f || other->fd < 0 || !other->id_known || !(other->id == f->id)) continue;
        for (const File::Held &h : other->held) {
            bool conflict = kind == Lock::exclusive || h.kind == Lock::exclusive;
            if (conflict && overlaps(h.start, h.length, start, length)) return true;
        }
    }
    return false;
}

bool close(File *f) {
    if (!f) return true;
    bool fault = injected_fault();
    untrack(f);
    // The locks go first, and by name: a child that inherited the descriptor (fork()) and
    // has not yet closed it would otherwise keep them for as long as it lives.
    if (f->fd >= 0 && !f->held.empty()) set_lock(f, F_UNLCK, 0, 0);
    unmap(f);
    if (!f->hidden.empty() && ::unlinkat(f->dirfd, f->hidden.c_str(), 0) == 0) {
        tell_observer(Event::Kind::remove, -1, 0, {}, f->hidden);
    }
    bool closed = f->fd < 0 || ::close(f->fd) == 0;  // the descriptor is released either way
    delete f;
    return closed && !fault;
}

uint64_t process_id() {
    return static_cast<uint64_t>(::getpid());
}

void *wiped_block(size_t size) {
    if (injected_fault() || size == 0) return nullptr;
    void *block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    if (::madvise(block, size, MADV_WIPEONFORK) != 0) {  // an older system: no such advice
        ::munmap(block, size);
        return nullptr;
    }
    return block;
}

void let_go_of_wiped(void *block, size_t size) {
    if (block) ::munmap(block, size);
}

namespace {

void (*g_fork_child)() = nullptr;
bool g_fork_handler = false;  // pthread_atfork took run_fork_child

void run_fork_child() {
    if (g_fork_child) g_fork_child();
}

}  // namespace

bool on_fork_child(void (*child)()) {
    g_fork_child = nullptr;
    if (injected_fault()) return false;
    // The system's handlers cannot be taken back: one is made once, and runs the function
    // named last.
    if (!g_fork_handler) g_fork_handler = ::pthread_atfork(nullptr, nullptr, run_fork_child) == 0;
    if (!g_fork_handler) return false;
    g_fork_child = child;
    return true;
}

void drop_inherited() {
    for (File *f = g_open_files; f; f = f->next) {
        // A map holds the open file, and with it the parent's lock, as a descriptor does.
        // The locks are the parent's: closing the copies leaves them to it.
        unmap(f);
        f->held.clear();
        if (f->fd >= 0) ::close(f->fd);
        f->fd = -1;
        f->failed = true;
        f->hidden.clear();  // the parent's to remove
    }
}

Entry entry(const Folder &dir, const std::string &name) {
    if (injected_fault()) return Entry::unknown;
    struct stat st;
    if (::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? Entry::missing : Entry::unknown;
    }
    return S_ISREG(st.st_mode) ? Entry::regular : Entry::other;
}

bool remove(const Folder &dir, const std::string &name, Why *why) {
    if (injected_fault()) return tell(why, Why::other), false;
    if (::unlinkat(dir.fd(), name.c_str(), 0) != 0) return tell(why, why_of(errno)), false;
    tell_observer(Event::Kind::remove, -1, 0, {}, name);
    return true;
}

bool rename(const Folder &dir, const std::string &from, const std::string &to, Why *why) {
    if (injected_fault()) return tell(why, Why::other), false;
    if (::renameat(dir.fd(), from.c_str(), dir.fd(), to.c_str()) != 0) {
        return tell(why, why_of(errno)), false;
    }
    tell_observer(Event::Kind::rename, -1, 0, {}, from, to);
    return true;
}

void observe(std::function<void(const Event &)> observer) {
    g_observer = std::move(observer);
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
