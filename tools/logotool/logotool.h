// logotool: looks at logo files and makes new ones.
#pragma once

#include "launcher/logo_screen.h"

namespace logotool {

// Renders the launcher's logo screen for `logo`'s adapter with the logo file at
// `logo_path` into a PNG; returns the exit code.
int render_logo(const launcher::LogoChoice &logo, const char *logo_path, const char *png_path);

// Encodes a palette PNG into a logo file; returns the exit code.
int encode_logo_file(const char *png_path, const char *logo_path);

}  // namespace logotool
