// SPDX-License-Identifier: MIT
// The status word and its messages.
#include "isam/status.h"

#include <cstdint>

#include "isam/export.h"
#include "isam/isam.h"

// Splits each call's outcome into a public code and a private in-use flag, which set_status writes
// together and the query functions read.
ISAM_EXPORT uint16_t isam_status = ISAM_OKAY;

namespace isam {
namespace {

// Indexed by status code, so the order is fixed: entry 11 is the text of ISAM_UNSPECIFIED.
const char *const kMessages[] = {
    "okay",
    "file not found",
    "file not open",
    "cannot open file",
    "file is full",
    "file is empty",
    "end of file",
    "record already exists",
    "record not found",
    "undefined keynumber",
    "keys don't match",
    "unspecified error",
    "file is dirty",
    "record too long",
    "records of different size",
};

}  // namespace
}  // namespace isam

ISAM_EXPORT const char *isam_message(uint16_t code) {
    constexpr uint16_t count = sizeof isam::kMessages / sizeof isam::kMessages[0];
    return code < count ? isam::kMessages[code] : "unknown error";
}

namespace isam {
namespace {
bool g_in_use = false;  // kept beside isam_status: the reason of its failure
}  // namespace
uint16_t set_status(uint16_t status) {
    // 0x800B sets the flag and leaves code 11; a status without the mark clears an earlier flag.
    g_in_use = (status & kInUseMark) != 0;
    return isam_status = static_cast<uint16_t>(status & ~kInUseMark);
}
}  // namespace isam

ISAM_EXPORT int isam_busy(void) {
    // A program can reset the exported isam_status directly, so a leftover flag counts only beside
    // a failure.
    return isam::g_in_use && isam_status != ISAM_OKAY ? 1 : 0;
}

ISAM_EXPORT int isam_ok(void) {
    return isam_status == ISAM_OKAY ? 1 : 0;
}
