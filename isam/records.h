// SPDX-License-Identifier: MIT
// Reading records (read.cpp) and the writes of isam_access (write.cpp).
#pragma once

#include <cstdint>

#include "isam/isam.h"

namespace isam {

// Reads the record under the key's position into buf (at most `size` bytes); its status.
uint16_t fetch(IsamFile *f, uint8_t *buf, int key, uint16_t size);
// The writes of isam_access; each returns the status the access ends with.
uint16_t insert_record(IsamFile *f, const uint8_t *buf, uint16_t size, int key);
uint16_t delete_record(IsamFile *f, const uint8_t *buf, uint16_t size, int key);
uint16_t update_record(IsamFile *f, const uint8_t *buf, uint16_t size, int key);
uint16_t sync_record(IsamFile *f, const uint8_t *buf, uint16_t size, int key);

}  // namespace isam
