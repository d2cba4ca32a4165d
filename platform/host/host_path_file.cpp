#include "platform/host/host_path_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <new>

namespace platform {

struct File {
    std::FILE *stream;
    uint32_t length;
};

File *file_open_host_path(const std::string &path) {
    // Opening a FIFO would wait for a writer, and a directory reads as nothing sensible:
    // only a regular file is a file here, checked on what was opened.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return nullptr;
    }
    std::FILE *stream = fdopen(fd, "rb");
    if (!stream) {
        close(fd);
        return nullptr;
    }
    auto length = status.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(status.st_size);
    File *file = new (std::nothrow) File{stream, length};
    if (!file) std::fclose(stream);
    return file;
}

uint32_t file_length(File *file) {
    return file->length;
}

size_t file_read(File *file, void *into, size_t count) {
    return std::fread(into, 1, count, file->stream);
}

void file_close(File *file) {
    std::fclose(file->stream);
    delete file;
}

}  // namespace platform
