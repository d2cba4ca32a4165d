// SPDX-License-Identifier: MIT
// CSV rows (RFC 4180) as dump and load write and read them.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace isamtool {

using Row = std::vector<std::string>;

// Writes one row to standard output, quoting a field with a comma, a quote or a line end;
// CRLF ends it.
void print_row(const Row &row);

// Reads one row; false at the end of the input. A quoted field may span lines; one that is
// not closed leaves the reason in `why`.
bool read_row(std::istream &in, Row &row, std::string &why);

}  // namespace isamtool
