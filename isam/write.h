// SPDX-License-Identifier: MIT
// The writes of isam_access (write.cpp states their protocol at its top).
#pragma once

#include <cstdint>

#include "isam/isam.h"

namespace isam {

// Each returns the status the access ends with.
uint16_t insert_record(IsamFile *f, const uint8_t *buf, uint16_t size, int key);
uint16_t delete_record(IsamFile *f, const uint8_t *buf, uint16_t size, int key);
uint16_t update_record(IsamFile *f, const uint8_t *buf, uint16_t size, int key);
uint16_t sync_record(IsamFile *f, const uint8_t *buf, uint16_t size, int key);

}  // namespace isam
