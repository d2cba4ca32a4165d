// SPDX-License-Identifier: MIT
// logotool render: the launcher's logo screen as a picture.
#pragma once

#include "launcher/logo_screen.h"

namespace logotool {

// Renders the launcher's logo screen for `logo`'s adapter with the logo file at
// `logo_path` into a PNG; returns the exit code.
int render_logo(const launcher::LogoChoice &logo, const char *logo_path, const char *png_path);

}  // namespace logotool
