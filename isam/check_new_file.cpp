// SPDX-License-Identifier: MIT
// What isamtool needs of the library to make a new record file: its definition tested,
// and the file made only where none exists.
#include "isam/check.h"
#include "isam/header.h"

namespace isam::check {

std::vector<std::string> definition_problems(const IsamDef &def) {
    return header_problems(new_header(def));
}

Created create_where_none(const IsamDef &def, int dirfd) {
    return isam::create_new(&def, dirfd);
}

}  // namespace isam::check
