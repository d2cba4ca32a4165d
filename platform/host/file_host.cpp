// SPDX-License-Identifier: MIT
#include "platform/dos_name.h"
#include "platform/file.h"
#include "platform/host/host_path_file.h"

namespace platform {

// Maps the DOS name to a host path first; nullptr when the open fails.
File *file_open_read(const char *dos_name) {
    return file_open_host_path(dos::host_path(dos_name));
}

}  // namespace platform
