// Files and memory blocks on the host, shared by the backends that use real files.
#pragma once

#include <string>

#include "platform/file.h"

namespace platform {

// Opens the host file `path` for reading as raw bytes; nullptr when it cannot be opened
// or is no regular file (a FIFO, a directory, a device), without ever waiting on it. The
// length is the file's at the opening (at most 4294967295).
File *file_open_host_path(const std::string &path);

}  // namespace platform
