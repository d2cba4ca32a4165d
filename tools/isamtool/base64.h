// SPDX-License-Identifier: MIT
// Base64 (RFC 4648, standard alphabet, with padding) for record data in dumps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace isamtool {

std::string base64_encode(const std::vector<uint8_t> &bytes);
// Nothing when `text` is not padded base64 of the standard alphabet.
std::optional<std::vector<uint8_t>> base64_decode(const std::string &text);

}  // namespace isamtool
