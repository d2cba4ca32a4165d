// SPDX-License-Identifier: MIT
// A record layout (--layout FORMAT, --fields NAMES): the fields of a file's records as a
// Python struct format declares them, as the Python package's Layout takes it ("<h22s",
// "number name"), for CSV and SQLite of one column per field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace isamtool {

struct Field {
    std::string name;
    size_t offset = 0, size = 0;
    char code = 0;     // the struct code: b B ? h H i I l L q Q f d, s or c for text
    bool big = false;  // big-endian ('>' or '!')
    bool text() const { return code == 's' || code == 'c'; }
    bool real() const { return code == 'f' || code == 'd'; }
};

struct Layout {
    std::vector<Field> fields;
    size_t size = 0;  // the bytes the format reads
};

// The names of a list "number,name" or "number name".
std::vector<std::string> field_names(const std::string &text);

// The layout of `format` with one name per field; false, the reason in `why`, for a format
// without its byte order first (<, >, ! or =), a code it cannot read, or names of another
// number than the fields.
bool parse_layout(const std::string &format, const std::vector<std::string> &names, Layout &out,
                  std::string &why);

// A field's value in a record of at least layout.size bytes, as a CSV cell: a decimal number,
// or the text up to its first NUL in UTF-8 (the record holds code page 437).
std::string field_text(const Field &f, const std::vector<uint8_t> &record);

// Puts a CSV cell's value into the field; false, the reason in `why`, when it is no number of
// the field's range, or text that is too long or has a letter code page 437 lacks.
bool put_field(const Field &f, const std::string &cell, std::vector<uint8_t> &record,
               std::string &why);

}  // namespace isamtool
