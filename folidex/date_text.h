// SPDX-License-Identifier: MIT
// The listing's date text: "Tue 05-Mar-1991 14:07:09" in the local time zone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace folidex {

inline constexpr std::size_t kDateTextSize = 24;

// Writes the 24-character date text of `seconds` (since 1970-01-01 00:00:00 UTC, as
// local time after tzset) and a terminating NUL into `out`. A time that the platform
// cannot convert gives a text of the same width that says so.
void make_date_text(uint32_t seconds, char (&out)[kDateTextSize + 1]);

}  // namespace folidex
