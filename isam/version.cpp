// SPDX-License-Identifier: MIT
// The library's version, set where the project declares it.
#include "isam/export.h"
#include "isam/isam.h"

ISAM_EXPORT const char *isam_version(void) {
    return QUELMA_VERSION;
}
