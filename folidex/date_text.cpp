#include "folidex/date_text.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace folidex {
namespace {

constexpr char kWeekdays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr char kUnconvertible[] = "(not a convertible date)";
static_assert(sizeof kUnconvertible == kDateTextSize + 1);

// Local calendar time of `seconds`; false when the platform cannot represent or convert it.
bool to_local(uint32_t seconds, std::tm &tm) {
    auto t = static_cast<std::time_t>(seconds);
    if (t < 0 || static_cast<uint32_t>(t) != seconds) return false;  // a narrow time_t
    if (!localtime_r(&t, &tm)) return false;
    int year = tm.tm_year + 1900;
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
    std::snprintf(out, sizeof out, "%s %02d-%s-%04d %02d:%02d:%02d", kWeekdays[tm.tm_wday],
                  tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
}

}  // namespace folidex
