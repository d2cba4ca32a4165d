// SPDX-License-Identifier: MIT
// A folder of this program's own below the system's temporary folder (TMPDIR, else /tmp),
// made with mkdtemp and removed with all it holds when it goes out of scope.
#pragma once

#include <string>

namespace platform {

class PrivateFolder {
   public:
    PrivateFolder();
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;

    // The folder's absolute path; empty when it could not be made.
    const std::string &path() const { return path_; }

   private:
    std::string path_;
};

}  // namespace platform
