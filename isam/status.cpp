// The status word and its messages.
#include "isam/status.h"

#include <cstdint>

#include "isam/export.h"
#include "isam/isam.h"

ISAM_EXPORT uint16_t isam_status = ISAM_OKAY;

namespace {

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

ISAM_EXPORT const char *isam_message(uint16_t code) {
    constexpr uint16_t count = sizeof kMessages / sizeof kMessages[0];
    return code < count ? kMessages[code] : "unknown error";
}

namespace isam {
uint16_t set_status(uint16_t status) {
    return isam_status = status;
}
}  // namespace isam

ISAM_EXPORT int isam_ok(void) {
    return isam_status == ISAM_OKAY ? 1 : 0;
}
