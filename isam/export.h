// SPDX-License-Identifier: MIT
// The library is compiled with hidden symbols; ISAM_EXPORT marks the definitions of the
// calls of isam.h (and isam_status) that the shared library offers to programs.
#pragma once

#define ISAM_EXPORT __attribute__((visibility("default")))
