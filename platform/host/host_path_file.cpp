// SPDX-License-Identifier: MIT
#include "platform/host/host_path_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <new>

#include "platform/regular_file.h"

namespace platform {

struct File {
    std::FILE *stream;
    uint32_t length;
};

File *file_open_host_path(const std::string &path) {
    // Opening a FIFO would wait for a writer, and a directory reads as nothing sensible:
    // only a regular file is a file here, checked on what was opened.
    RegularFile opened = open_regular(path.c_str(), O_RDONLY | O_NOCTTY);
    if (opened.fd < 0) return nullptr;
    std::FILE *stream = fdopen(opened.fd, "rb");
    if (!stream) {
        close(opened.fd);
        return nullptr;
    }
    auto length = opened.size > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(opened.size);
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
