/*
 * Reads files through C stdio streams and takes memory from the C heap; a File from
 * file_open_host_path stays usable until file_close frees it.
 */
#include "platform/host/file_stream.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

struct File {
    std::FILE *stream;
};

File *file_open_host_path(const std::string &path) {
    std::FILE *stream = std::fopen(path.c_str(), "rb");
    return stream ? new File{stream} : nullptr;
}

uint32_t file_length(File *file) {
    long position = std::ftell(file->stream);
    // Measures by seeking to the end, then returns to the saved position so that reading carries
    // on there.
    std::fseek(file->stream, 0, SEEK_END);
    long length = std::ftell(file->stream);
    std::fseek(file->stream, position, SEEK_SET);
    return length < 0 ? 0 : static_cast<uint32_t>(length);
}

size_t file_read(File *file, void *into, size_t count) {
    return std::fread(into, 1, count, file->stream);
}

void file_close(File *file) {
    std::fclose(file->stream);
    delete file;
}

void *memory_allocate(size_t size) {
    // The block comes zeroed; nullptr means size 0 or no memory.
    return size == 0 ? nullptr : std::calloc(size, 1);
}

void memory_release(void *block) {
    std::free(block);
}

}  // namespace platform
