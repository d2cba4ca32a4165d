// SPDX-License-Identifier: MIT
#include "tools/isamtool/key_values.h"

#include <algorithm>
#include <cstddef>

#include "platform/cp437.h"

namespace isamtool {
namespace {

// Decodes the key field held in a record's bytes, either into typed cells for a table or into one
// string. Both key_cells and key_text first cut the field out with field_of, then switch on the
// key's type and share the decoders for page keys, numbers and text. key_columns works from the
// key definition alone, but uses the same fits_integer test as key_cells, so columns and cells
// agree in number, order and kind. Nothing is kept between calls.
constexpr size_t kPageKeyBytes = 6;  // a page key compares six bytes, whatever its length

// Both ends are clamped to the record, so a short record gives a shorter or empty field instead of
// a read past its end. With offset 4 and length 6, a record of 8 bytes yields bytes 4 to 7.
std::vector<uint8_t> field_of(const IsamKey &key, const std::vector<uint8_t> &record) {
    size_t from = std::min<size_t>(key.koffset, record.size());
    size_t to = std::min<size_t>(from + key.klen, record.size());
    return {record.begin() + static_cast<std::ptrdiff_t>(from),
            record.begin() + static_cast<std::ptrdiff_t>(to)};
}

// A little-endian number of any length in decimal (keys may be wider than 64 bits).
std::string decimal(std::vector<uint8_t> n, bool is_signed) {
    // The lowest byte comes first, so the sign bit is in the last one.
    bool negative = is_signed && !n.empty() && (n.back() & 0x80);
    if (negative) {  // two's complement: invert and add one
        // FE FF becomes 02 00, so the digits made below are those of 2 and the sign is added at
        // the end.
        unsigned carry = 1;
        for (uint8_t &b : n) {
            unsigned v = static_cast<uint8_t>(~b) + carry;
            b = static_cast<uint8_t>(v);
            carry = v >> 8;
        }
    }
    std::string digits;
    // Each pass divides the whole number by ten, from the high byte down, and the remainder is the
    // next digit, lowest first. 2C 01 (300) leaves 30 with digit 0, then 3 with digit 0, then 0
    // with digit 3.
    while (std::any_of(n.begin(), n.end(), [](uint8_t b) { return b != 0; })) {
        unsigned rest = 0;
        for (size_t i = n.size(); i-- > 0;) {
            unsigned v = (rest << 8) | n[i];
            n[i] = static_cast<uint8_t>(v / 10);
            rest = v % 10;
        }
        digits += static_cast<char>('0' + rest);
    }
    // Zero and an empty field never enter the loop. The minus goes last because the string is
    // reversed on return.
    if (digits.empty()) digits.push_back('0');
    if (negative) digits += '-';
    return {digits.rbegin(), digits.rend()};
}

// The test takes the declared length, not the bytes a record really has, so a column keeps one
// type for all its rows. An unsigned key of eight bytes could exceed the signed maximum and so
// becomes text.
bool fits_integer(const IsamKey &key) {
    // SQLite integers are signed 64-bit; wider values are stored as decimal text.
    return key.ktype == ISAM_KEY_SIGNED ? key.klen <= 8 : key.klen <= 7;
}

int64_t small_integer(const std::vector<uint8_t> &field, bool is_signed) {
    uint64_t v = 0;
    for (size_t i = field.size(); i-- > 0;)
        v = (v << 8) | field[i];
    size_t bits = field.size() * 8;
    // Copies the sign bit into the unused high bits: the single byte FE becomes -2. The bounds on
    // bits keep both shifts below 64, and eight bytes already fill the value.
    if (is_signed && bits > 0 && bits < 64 && (v >> (bits - 1)) & 1) v |= ~uint64_t{0} << bits;
    return static_cast<int64_t>(v);
}

std::string text_of(const std::vector<uint8_t> &field) {
    auto end = std::find(field.begin(), field.end(), uint8_t{0});
    return platform::cp437_to_utf8(std::string(field.begin(), end));
}

struct PageKey {
    int64_t host, page;
    std::string frame;
};

PageKey page_of(std::vector<uint8_t> field) {
    // Pads a short field with zeros so that the fixed indexes below stay in range.
    field.resize(std::max(field.size(), kPageKeyBytes), 0);
    // Bytes 1 to 4, lowest first. The top byte is widened to unsigned before the shift, which
    // could otherwise reach an int's sign bit; FF FF FF FF ends as page -1.
    uint32_t page = field[1] | field[2] << 8 | field[3] << 16 | uint32_t{field[4]} << 24;
    return {field[0], static_cast<int32_t>(page),
            platform::cp437_to_utf8(std::string(1, static_cast<char>(field[5])))};
}

Cell integer(int64_t v) {
    Cell c;
    c.kind = Cell::Kind::integer;
    c.integer = v;
    return c;
}

// A new Cell already has the kind text, so only the value is set.
Cell text(std::string v) {
    Cell c;
    c.text = std::move(v);
    return c;
}

}  // namespace

std::string hex(const uint8_t *bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::vector<Column> key_columns(int number, const IsamKey &key) {
    std::string name = "key" + std::to_string(number);
    switch (key.ktype) {
        case ISAM_KEY_PAGE:
            return {{name + "_hostid", "INTEGER"},
                    {name + "_page", "INTEGER"},
                    {name + "_frame", "TEXT"}};
        case ISAM_KEY_SIGNED:
        case ISAM_KEY_UNSIGNED:
            return {{name, fits_integer(key) ? "INTEGER" : "TEXT"}};
        case ISAM_KEY_NOCASE:
            return {{name, "TEXT"}};
        default:
            return {{name, "BLOB"}};
    }
}

std::vector<Cell> key_cells(const IsamKey &key, const std::vector<uint8_t> &record) {
    std::vector<uint8_t> field = field_of(key, record);
    bool is_signed = key.ktype == ISAM_KEY_SIGNED;
    switch (key.ktype) {
        case ISAM_KEY_PAGE: {
            PageKey p = page_of(field);
            return {integer(p.host), integer(p.page), text(p.frame)};
        }
        case ISAM_KEY_SIGNED:
        case ISAM_KEY_UNSIGNED:
            // This must stay the same test as in key_columns, or a cell would not match its
            // declared column.
            if (fits_integer(key)) return {integer(small_integer(field, is_signed))};
            return {text(decimal(field, is_signed))};
        case ISAM_KEY_NOCASE:
            return {text(text_of(field))};
        default: {
            Cell c;
            c.kind = Cell::Kind::blob;
            c.blob = field;
            return {c};
        }
    }
}

// Numbers of any width go through decimal here, since text has no 64-bit limit to respect.
std::string key_text(const IsamKey &key, const std::vector<uint8_t> &record) {
    std::vector<uint8_t> field = field_of(key, record);
    switch (key.ktype) {
        case ISAM_KEY_PAGE: {
            PageKey p = page_of(field);
            return std::to_string(p.host) + "/" + std::to_string(p.page) + "/" + p.frame;
        }
        case ISAM_KEY_SIGNED:
        case ISAM_KEY_UNSIGNED:
            return decimal(field, key.ktype == ISAM_KEY_SIGNED);
        case ISAM_KEY_NOCASE:
            return text_of(field);
        default:
            return hex(field.data(), field.size());
    }
}

}  // namespace isamtool
