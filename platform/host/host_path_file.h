// SPDX-License-Identifier: MIT
// Host files opened by their path: the files of the backends that read real ones (the host
// and the offscreen backend, whose file_open_read turns a DOS name into a host path).
#pragma once

#include <string>

#include "platform/file.h"

namespace platform {

// Opens the host file `path` for reading as raw bytes; nullptr when it cannot be opened
// or is no regular file (a FIFO, a directory, a device), without ever waiting on it. The
// length is the file's at the opening (at most 4294967295).
File *file_open_host_path(const std::string &path);

}  // namespace platform
