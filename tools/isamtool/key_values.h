// SPDX-License-Identifier: MIT
// A key's value in a record, decoded by its compare type: the cells of CSV dumps and the
// columns of SQLite exports (the same columns as the Python package's export).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "isam/isam.h"

namespace isamtool {

struct Cell {
    enum class Kind { integer, text, blob } kind = Kind::text;
    int64_t integer = 0;
    std::string text;
    std::vector<uint8_t> blob;
};

struct Column {
    std::string name, type;  // type as SQLite declares it
};

// The SQLite columns of key `number`: one, or three for a page key (host, page, frame).
std::vector<Column> key_columns(int number, const IsamKey &key);
// Their values in `record` (which holds the key's field).
std::vector<Cell> key_cells(const IsamKey &key, const std::vector<uint8_t> &record);

// The key's value as text: a decimal number, the text (UTF-8), hexadecimal bytes, or
// HOST/PAGE/FRAME for a page key.
std::string key_text(const IsamKey &key, const std::vector<uint8_t> &record);

std::string hex(const uint8_t *bytes, size_t n);

}  // namespace isamtool
