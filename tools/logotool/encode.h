// SPDX-License-Identifier: MIT
// logotool encode: a logo file from a picture.
#pragma once

namespace logotool {

// Encodes a palette PNG into a logo file; returns the exit code.
int encode_logo_file(const char *png_path, const char *logo_path);

}  // namespace logotool
