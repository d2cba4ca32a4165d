// SPDX-License-Identifier: MIT
#include "platform/host/private_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

PrivateFolder::PrivateFolder() {
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string name = (base / "quelma-dos.XXXXXX").string();
    std::vector<char> writable(name.begin(), name.end());
    writable.push_back('\0');
    if (mkdtemp(writable.data())) path_ = writable.data();
}

PrivateFolder::~PrivateFolder() {
    if (path_.empty()) return;
    // remove_all removes a symbolic link itself, never what it points to.
    std::error_code error;
    fs::remove_all(path_, error);
}

}  // namespace platform
