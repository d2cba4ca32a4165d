// SPDX-License-Identifier: MIT
#include "folidex/date_text.h"

#include <cstring>
#include <ctime>

#include "folidex/line_text.h"

namespace folidex {
namespace {

// Indexed by tm_wday (0 is Sunday) and tm_mon (0 is January). Each entry is three letters and a
// NUL, of which only the letters are copied.
constexpr char kWeekdays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr char kUnconvertible[] = "(not a convertible date)";
// make_date_text copies this text whole, NUL included, so it must fill the caller's 25 bytes
// exactly.
static_assert(sizeof kUnconvertible == kDateTextSize + 1);

// Local calendar time of `seconds`; false when the platform cannot represent or convert it.
bool to_local(uint32_t seconds, std::tm &tm) {
    auto t = static_cast<std::time_t>(seconds);
    // With a signed 32-bit time_t, 3000000000 would turn negative; the cast back catches other
    // values that do not fit.
    if (t < 0 || static_cast<uint32_t>(t) != seconds) return false;  // a narrow time_t
    if (!localtime_r(&t, &tm)) return false;
    int year = tm.tm_year + 1900;
    // The year must fit four digits to keep the text's width, and the weekday and month index the
    // name tables.
    return year >= 0 && year <= 9999 && tm.tm_wday >= 0 && tm.tm_wday < 7 && tm.tm_mon >= 0 &&
           tm.tm_mon < 12;
}

}  // namespace

void make_date_text(uint32_t seconds, char (&out)[kDateTextSize + 1]) {
    std::tm tm{};
    if (!to_local(seconds, tm)) {
        std::memcpy(out, kUnconvertible, sizeof kUnconvertible);
        return;
    }
    // "%s %02d-%s-%04d %02d:%02d:%02d": weekday, day, month, year, hour, minute, second.
    int year = tm.tm_year + 1900;
    // The pieces add up to 4 + 3 + 4 + 5 + 8 = 24 characters ("Tue ", "05-", "Mar-", "1991 ",
    // "14:07:09"), so the NUL lands on the last byte of out.
    char *p = out;
    std::memcpy(p, kWeekdays[tm.tm_wday], 3);
    p[3] = ' ';
    p = put_two_digits(p + 4, tm.tm_mday);
    *p++ = '-';
    std::memcpy(p, kMonths[tm.tm_mon], 3);
    p[3] = '-';
    // Two pairs make the four digits: 1991 gives 19 and 91, 2005 gives 20 and 05.
    p = put_two_digits(p + 4, year / 100);
    p = put_two_digits(p, year % 100);
    *p++ = ' ';
    p = put_two_digits(p, tm.tm_hour);
    *p++ = ':';
    p = put_two_digits(p, tm.tm_min);
    *p++ = ':';
    p = put_two_digits(p, tm.tm_sec);
    *p = '\0';
}

}  // namespace folidex
