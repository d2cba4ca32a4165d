// SPDX-License-Identifier: MIT
#include "tools/isamtool/layout.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/cp437.h"

namespace isamtool {
namespace {

// The standard size of a struct code, 0 for one that no layout takes.
size_t size_of(char code) {
    // The sizes are fixed and do not follow the host's C types: l takes 4 bytes even where a C
    // long has 8. parse_layout also uses the result 0 as its test for an unknown code.
    switch (code) {
        case 'x':
        case 'c':
        case 'b':
        case 'B':
        case '?':
        case 's':
            return 1;
        case 'h':
        case 'H':
            return 2;
        case 'i':
        case 'I':
        case 'l':
        case 'L':
        case 'f':
            return 4;
        case 'q':
        case 'Q':
        case 'd':
            return 8;
        default:
            return 0;
    }
}

// The code ? is left out, so put_number and field_text each treat it separately.
bool is_signed(char code) {
    return code == 'b' || code == 'h' || code == 'i' || code == 'l' || code == 'q';
}

// Builds the value by shifts, so the host's own byte order does not matter. The bytes 01 02 give
// 0x0102 when big is set and 0x0201 otherwise.
uint64_t load_word(const uint8_t *p, size_t n, bool big) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v |= uint64_t{p[big ? n - 1 - i : i]} << (8 * i);
    return v;
}

// The inverse of load_word. Only the low n bytes are kept, so a negative number lands in two's
// complement of the field's width: -2 in two little-endian bytes is FE FF.
void store_word(uint8_t *p, size_t n, bool big, uint64_t v) {
    for (size_t i = 0; i < n; ++i)
        p[big ? n - 1 - i : i] = static_cast<uint8_t>(v >> (8 * i));
}

// The code page 437 byte of each character of UTF-8 `text`; false for one it lacks.
bool to_cp437(const std::string &text, std::string &out) {
    out.clear();
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        bool found = false;
        // Looks the character up backwards, by converting each upper byte to UTF-8 and comparing
        // it with the text at i. On a match i skips the whole sequence, so the two bytes of an e
        // with acute accent become one byte of output.
        for (int b = 0x80; b < 0x100 && !found; ++b) {
            std::string utf8 = platform::cp437_to_utf8(std::string(1, static_cast<char>(b)));
            if (text.compare(i, utf8.size(), utf8) == 0) {
                out += static_cast<char>(b);
                i += utf8.size();
                found = true;
            }
        }
        if (!found) return false;
    }
    return true;
}

// The record is written only after the cell has passed its checks, so a refused cell leaves the
// field as it was.
bool put_number(const Field &f, const std::string &cell, uint8_t *at, std::string &why) {
    char *end = nullptr;
    // strtoll and strtoull set errno on overflow but do not clear it on success, so an old value
    // would make a good number fail.
    errno = 0;
    if (f.real()) {
        double v = std::strtod(cell.c_str(), &end);
        // An empty cell also leaves end at the terminator, so it needs a test of its own.
        if (cell.empty() || *end) return (why = "not a number"), false;
        if (f.code == 'f') {
            float g = static_cast<float>(v);
            uint32_t bits;
            std::memcpy(&bits, &g, 4);
            store_word(at, 4, f.big, bits);
        } else {
            uint64_t bits;
            std::memcpy(&bits, &v, 8);
            store_word(at, 8, f.big, bits);
        }
        return true;
    }
    // strtoull accepts a minus and wraps the value around, so a cell that starts with one is noted
    // here for the unsigned branch to refuse.
    bool negative = !cell.empty() && cell[0] == '-';
    if (is_signed(f.code) || f.code == '?') {
        long long v = std::strtoll(cell.c_str(), &end, 10);
        long long low = INT64_MIN, high = INT64_MAX;
        if (f.code == '?') {
            low = 0;
            high = 1;
        } else if (f.size < 8) {
            // For two bytes this gives 32767 and -32768. Eight-byte fields keep the limits set
            // above, because the shift by 63 would overflow.
            high = (1LL << (8 * f.size - 1)) - 1;
            low = -high - 1;
        }
        if (cell.empty() || *end || errno || v < low || v > high) {
            return (why =
                        "not a number from " + std::to_string(low) + " to " + std::to_string(high)),
                   false;
        }
        store_word(at, f.size, f.big, static_cast<uint64_t>(v));
        return true;
    }
    unsigned long long v = std::strtoull(cell.c_str(), &end, 10);
    // One byte gives 255. Eight bytes are handled apart because a shift by 64 is undefined.
    unsigned long long high = f.size == 8 ? UINT64_MAX : (1ULL << (8 * f.size)) - 1;
    if (cell.empty() || negative || *end || errno || v > high) {
        return (why = "not a number from 0 to " + std::to_string(high)), false;
    }
    store_word(at, f.size, f.big, v);
    return true;
}

}  // namespace

// Splitting on whitespace after replacing the commas means that "number, name" gives two names and
// no empty one between them. A name can therefore contain neither a space nor a comma.
std::vector<std::string> field_names(const std::string &text) {
    std::string spaced = text;
    for (char &c : spaced)
        if (c == ',') c = ' ';
    std::istringstream in(spaced);
    std::vector<std::string> names;
    for (std::string name; in >> name;)
        names.push_back(name);
    return names;
}

// The reason starts with the quoted format and is cleared only on success. After a failure out may
// hold part of the fields or its old content, so callers should use it only when the result is
// true.
bool parse_layout(const std::string &format, const std::vector<std::string> &names, Layout &out,
                  std::string &why) {
    why = "layout \"" + format + "\": ";
    if (format.empty() || std::string("<>!=").find(format[0]) == std::string::npos) {
        why +=
            "begin it with the byte order: < (little-endian, as the files' numbers are), >, ! "
            "or =";
        return false;
    }
    // Both < and = are read as little-endian here.
    bool big = format[0] == '>' || format[0] == '!';
    out = Layout{};
    for (size_t at = 1; at < format.size();) {
        if (format[at] == ' ') {
            ++at;
            continue;
        }
        size_t digits = at;
        while (digits < format.size() && std::isdigit(static_cast<unsigned char>(format[digits])))
            ++digits;
        size_t count = digits > at ? std::stoul(format.substr(at, digits - at)) : 1;
        char code = digits < format.size() ? format[digits] : 0;
        // A format that ends in digits leaves code at 0, which size_of does not know, so it is
        // refused here too. The same happens to a space between a count and its code.
        if (!size_of(code) || count > 65535) {
            why += std::string("cannot read the format at \"") + format.substr(at) +
                   "\" (codes: x c b B ? h H i I l L q Q f d s)";
            return false;
        }
        at = digits + 1;
        // Padding moves the following offsets but makes no field, so it takes no name.
        if (code == 'x') {
            out.size += count;
            continue;
        }
        // For s the count is the length of one field; for other codes it repeats the field.
        // "<2h3s" gives two h fields at offsets 0 and 2 and one s field of 3 bytes at offset 4, 7
        // bytes in all, with no alignment gaps added.
        for (size_t n = code == 's' ? 1 : count; n > 0; --n) {
            Field f;
            f.code = code;
            f.big = big;
            f.offset = out.size;
            f.size = code == 's' ? count : size_of(code);
            out.size += f.size;
            out.fields.push_back(f);
        }
    }
    if (out.fields.size() != names.size()) {
        why += std::to_string(out.fields.size()) + " field(s), but " +
               std::to_string(names.size()) + " name(s) (--fields, or the CSV's header row)";
        return false;
    }
    for (size_t i = 0; i < names.size(); ++i)
        out.fields[i].name = names[i];
    why.clear();
    return true;
}

std::string field_text(const Field &f, const std::vector<uint8_t> &record) {
    const uint8_t *at = record.data() + f.offset;
    if (f.text()) {
        // The search stops at the field's end, so text that fills its field without a NUL does not
        // run on into the next one.
        const auto *end = static_cast<const uint8_t *>(std::memchr(at, 0, f.size));
        return platform::cp437_to_utf8(std::string(at, end ? end : at + f.size));
    }
    uint64_t bits = load_word(at, f.size, f.big);
    if (f.real()) {
        std::ostringstream out;
        // 9 and 17 significant digits are enough for a float and a double to read back as the same
        // value.
        out.precision(f.code == 'f' ? 9 : 17);
        if (f.code == 'f') {
            float v;
            auto b32 = static_cast<uint32_t>(bits);
            std::memcpy(&v, &b32, 4);
            out << v;
        } else {
            double v;
            std::memcpy(&v, &bits, 8);
            out << v;
        }
        return out.str();
    }
    if (!is_signed(f.code)) return std::to_string(f.code == '?' ? bits != 0 : bits);
    // Moves the field's sign bit to bit 63, and the signed shift back spreads it again. For two
    // bytes the shift is 48, and 0xFFFE comes out as -2.
    unsigned shift = static_cast<unsigned>(64 - 8 * f.size);
    return std::to_string(static_cast<int64_t>(bits << shift) >> shift);
}

bool put_field(const Field &f, const std::string &cell, std::vector<uint8_t> &record,
               std::string &why) {
    uint8_t *at = record.data() + f.offset;
    if (!f.text()) return put_number(f, cell, at, why);
    std::string bytes;
    if (!to_cp437(cell, bytes)) return (why = "a letter that code page 437 lacks"), false;
    // The length counts code page 437 bytes, not those of the UTF-8 cell. Text may fill the field
    // exactly, and then no NUL follows it.
    if (bytes.size() > f.size) {
        return (why = std::to_string(bytes.size()) + " bytes, the field holds " +
                      std::to_string(f.size)),
               false;
    }
    // Clears the rest of the field so that no tail of longer old text remains: "AB" in four bytes
    // is 41 42 00 00.
    std::memset(at, 0, f.size);
    std::memcpy(at, bytes.data(), bytes.size());
    return true;
}

}  // namespace isamtool
