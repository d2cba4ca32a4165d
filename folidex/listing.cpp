// SPDX-License-Identifier: MIT
#include "folidex/listing.h"

#include <cstring>
#include <ctime>

#include "folidex/date_text.h"
#include "folidex/line_text.h"
#include "folidex/page_file.h"
#include "isam/isam.h"

namespace folidex {
namespace {

void print_banner(std::FILE *out) {
    std::fprintf(out, "%s Folidex Utility", "QUELMA");
    std::fputs(" 1992-2025 by the QUELMA team\n", out);
    std::fprintf(out, "(Software Version v%d.%-2d)\n", 2, 0);
}

// One line: "  %02x   %9ld/%c      %5d/%-5d          %s\n" of hostid, page, frame,
// pagever, inclver and the date text, written as one piece.
void print_record(std::FILE *out, const uint8_t *buf) {
    PageRecord r = decode_page_record(buf);
    char date[kDateTextSize + 1];
    make_date_text(r.lastaccess, date);
    char line[128];
    char *p = line;
    auto put = [&p](const char *text) {
        size_t n = std::strlen(text);
        std::memcpy(p, text, n);
        p += n;
    };
    put("  ");
    p = put_hex_byte(p, r.hostid);
    put("   ");
    p = put_decimal(p, r.page, 9);
    *p++ = '/';
    *p++ = static_cast<char>(r.frame);  // any byte, NUL included, as "%c" writes it
    put("      ");
    p = put_decimal(p, r.pagever, 5);
    *p++ = '/';
    p = put_decimal_left(p, r.inclver, 5);
    put("          ");
    put(date);
    *p++ = '\n';
    std::fwrite(line, 1, static_cast<size_t>(p - line), out);
}

// The fields a line shows are cleared first, so a short record never shows bytes of the one
// before. (Clearing the whole buffer cost more than reading the records.)
void read_record(IsamFile *f, uint8_t *buf, int16_t key, int16_t mode) {
    std::memset(buf, 0, kPageFieldBytes);
    isam_access(f, buf, kPageBufferSize, key, mode);
}

// Prints one line per record in the key's order; any non-zero status ends the list.
void print_records(std::FILE *out, IsamFile *f, int16_t key) {
    uint8_t buf[kPageBufferSize];
    read_record(f, buf, key, ISAM_FIRST);
    while (isam_ok()) {
        print_record(out, buf);
        read_record(f, buf, key, ISAM_NEXT);
    }
}

}  // namespace

int list_pages(std::span<const char *const> args, std::FILE *out) {
    tzset();
    print_banner(out);
    if (args.size() >= 2) {
        std::fputs("\nUsage: Folidex [datesort]\n", out);
        return 0;
    }
    // The argument's text is not examined.
    int16_t key = args.size() == 1 ? kAccessKeyNumber : kPageKeyNumber;
    IsamFile f{};
    isam_open(&f, kPageFileName);
    if (!isam_ok()) {
        std::fputs("\nERROR: error opening PageFile!", out);
        // "cannot open file" would hide that waiting is all it takes.
        const char *reason = isam_busy() ? kInUseReason : isam_message(isam_status);
        std::fprintf(out, "\nreason: %s\n", reason);
        // The status that the reason tells of, so that a script sees the failure too.
        return isam_status;
    }
    std::fprintf(out, "\npagecount: %03d\npagemax  : %03d\n", isam_record_count(&f),
                 isam_record_max(&f));
    std::fputs("\nHostID   Page/Frame   Page/Includeversion    Last-Access\n", out);
    print_records(out, &f, key);
    return isam_close(&f);
}

}  // namespace folidex
