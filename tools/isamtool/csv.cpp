// SPDX-License-Identifier: MIT
// isamtool dump/load --format csv: one row per record. The header row names each key by its
// definition (TYPE:OFFSET:LENGTH[:ATTR], as create --key takes it) and then the data column:
// "base64" or "hex", followed by the rest of the definition, "reclen=N maxrec=N", so that a
// dump loads back into the same file. Key cells hold the key's value for the reader; load
// takes the records from the data column and refuses a row whose key cells say otherwise,
// so that an edited key cell is never silently dropped.
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "isam/check/check.h"
#include "tools/isamtool/base64.h"
#include "tools/isamtool/csv_rows.h"
#include "tools/isamtool/definition.h"
#include "tools/isamtool/key_values.h"
#include "tools/isamtool/tool.h"

namespace isamtool {
namespace {

// RFC 4180: a field with a comma, a quote or a line end is quoted, its quotes doubled.
std::string field(const std::string &text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

}  // namespace

void print_row(const Row &row) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
        if (i) line += ',';
        line += field(row[i]);
    }
    std::cout << line << "\r\n";
}

namespace {

std::string key_name(const IsamKey &k) {
    const char *type = isam::check::type_name(k.ktype);
    std::string name = (type ? type : std::to_string(k.ktype)) + ":" + std::to_string(k.koffset) +
                       ":" + std::to_string(k.klen);
    return k.kattr ? name + ":" + std::to_string(k.kattr) : name;
}

}  // namespace

bool read_row(std::istream &in, Row &row, std::string &why) {
    row.clear();
    int c = in.get();
    if (c == EOF) return false;
    std::string cell;
    bool quoted = false, was_quoted = false;
    for (; c != EOF; c = in.get()) {
        if (quoted) {
            if (c != '"') {
                cell += static_cast<char>(c);
            } else if (in.peek() == '"') {
                cell += static_cast<char>(in.get());
            } else {
                quoted = false;
            }
        } else if (c == '"' && cell.empty() && !was_quoted) {
            quoted = was_quoted = true;
        } else if (c == ',' || c == '\n') {
            row.push_back(cell);
            cell.clear();
            was_quoted = false;
            if (c == '\n') return true;
        } else if (c != '\r') {
            cell += static_cast<char>(c);
        }
    }
    if (quoted) why = "a quoted field is not closed";
    row.push_back(cell);
    return true;
}

namespace {

std::optional<std::vector<uint8_t>> unhex(const std::string &text) {
    if (text.size() % 2) return std::nullopt;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < text.size(); i += 2) {
        size_t used = 0;
        unsigned v = 0;
        try {
            v = static_cast<unsigned>(std::stoul(text.substr(i, 2), &used, 16));
        } catch (const std::exception &) {
            return std::nullopt;
        }
        if (used != 2) return std::nullopt;
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

// What the header's last cell says besides the encoding; nothing where a CSV made by hand
// leaves it out.
struct Rest {
    std::optional<uint16_t> reclen, maxrec;
};

std::string data_column(bool hex_data, const IsamFile &h) {
    return std::string(hex_data ? "hex" : "base64") + " reclen=" + std::to_string(h.reclen) +
           " maxrec=" + std::to_string(h.maxrec);
}

bool parse_data_column(const std::string &cell, bool &hex_data, Rest &rest, std::string &why) {
    std::istringstream words(cell);
    std::string word;
    words >> word;
    hex_data = word == "hex";
    bool ok = hex_data || word == "base64";
    while (ok && words >> word) {
        size_t equals = word.find('=');
        std::string name = word.substr(0, equals);
        uint16_t value = 0;
        ok = equals != std::string::npos && (name == "reclen" || name == "maxrec") &&
             parse_u16(word.substr(equals + 1), value);
        (name == "reclen" ? rest.reclen : rest.maxrec) = value;
    }
    if (!ok) {
        why = "the last column of the header must be base64 or hex, then reclen=N and maxrec=N";
    }
    return ok;
}

bool read_header(std::istream &in, Definition &def, bool &hex_data, Rest &rest, std::string &why) {
    Row row;
    if (!read_row(in, row, why) || !why.empty()) {
        why = why.empty() ? "the CSV is empty" : why;
        return false;
    }
    if (!parse_data_column(row.back(), hex_data, rest, why)) return false;
    for (size_t i = 0; i + 1 < row.size(); ++i) {
        IsamKeyDef key{};
        if (!parse_key(row[i], key, why)) return false;
        def.keys.push_back(key);
    }
    why.clear();  // parse_key leaves its prefix there
    return true;
}

// The key cells a record's data gives, as dump writes them.
Row key_cells_of(const Definition &def, const std::vector<uint8_t> &record) {
    Row cells;
    for (const IsamKeyDef &d : def.keys) {
        IsamKey k{};
        k.ktype = d.ktype;
        k.koffset = d.koffset;
        k.klen = d.klen;
        cells.push_back(key_text(k, record));
    }
    return cells;
}

bool read_records_csv(std::istream &in, const Definition &def, bool hex_data,
                      std::vector<std::vector<uint8_t>> &records, std::string &why) {
    Row row;
    for (unsigned long line = 2; read_row(in, row, why); ++line) {
        std::string where = "CSV row " + std::to_string(line) + ": ";
        if (!why.empty()) return (why = where + why), false;
        if (row.size() == 1 && row[0].empty()) continue;
        if (row.size() != def.keys.size() + 1) {
            why = where + std::to_string(row.size()) + " fields, the header has " +
                  std::to_string(def.keys.size() + 1);
            return false;
        }
        auto data = hex_data ? unhex(row.back()) : base64_decode(row.back());
        if (!data)
            return (why = where + "the data column is not " + (hex_data ? "hex" : "base64")), false;
        Row cells = key_cells_of(def, *data);
        for (size_t k = 0; k < cells.size(); ++k) {
            if (cells[k] != row[k]) {
                why = where + "key " + std::to_string(k) + " says \"" + row[k] +
                      "\", but the data holds \"" + cells[k] + "\"";
                return false;
            }
        }
        records.push_back(std::move(*data));
    }
    return true;
}

// The record length of a CSV whose header does not give it: the one length that every
// record has, else any length. Said on standard error, with how to choose otherwise.
uint16_t inferred_reclen(const std::vector<std::vector<uint8_t>> &records) {
    bool same = !records.empty();
    for (const std::vector<uint8_t> &r : records)
        same = same && r.size() == records.front().size();
    if (same && records.front().size() <= UINT16_MAX) {
        std::string n = std::to_string(records.front().size());
        note("the CSV does not give reclen: every record has " + n +
             " bytes, so the file holds records of " + n +
             " bytes only (--reclen 0 for records of any length)");
        return static_cast<uint16_t>(records.front().size());
    }
    note(
        "the CSV does not give reclen: the file holds records of any length (--reclen N for "
        "records of N bytes only)");
    return 0;
}

}  // namespace

int run_dump_csv(const std::string &base, std::optional<int> key, const CsvOptions &options) {
    IsamFile header{};
    int code = read_records(
        base, key,
        [&](const IsamFile &h) {
            header = h;
            Row names;
            for (int k = 0; k < h.nkeys && k < ISAM_MAX_KEYS; ++k)
                names.push_back(key_name(h.keys[k]));
            names.push_back(data_column(options.hex, h));
            print_row(names);
            return true;
        },
        [&](uint32_t, const std::vector<uint8_t> &data) {
            Row row;
            for (int k = 0; k < header.nkeys && k < ISAM_MAX_KEYS; ++k)
                row.push_back(key_text(header.keys[k], data));
            row.push_back(options.hex ? hex(data.data(), data.size()) : base64_encode(data));
            print_row(row);
            return true;
        });
    return code;
}

int run_load_csv(const LoadOptions &options, std::istream &in, bool guessed) {
    Definition def;
    Rest rest;
    bool hex_data = false;
    std::vector<std::vector<uint8_t>> records;
    std::string why;
    if (!read_header(in, def, hex_data, rest, why)) {
        if (guessed) {
            why = "dump line 1: neither JSON nor the header row of a CSV dump (" + why + ")";
        }
        return fail(kExitProblems, why);
    }
    if (!read_records_csv(in, def, hex_data, records, why)) {
        return fail(kExitProblems, why);
    }
    if (!options.maxrec && !rest.maxrec) {
        return fail(kExitUsage,
                    "the CSV's header does not give maxrec (as in \"base64 reclen=N maxrec=N\"): "
                    "pass --maxrec N, the most records the new file may hold");
    }
    def.maxrec = rest.maxrec.value_or(0);
    def.reclen = rest.reclen ? *rest.reclen : options.reclen ? 0 : inferred_reclen(records);
    return load_file(options, def, records);
}

}  // namespace isamtool
