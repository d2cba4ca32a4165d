// logotool: looks at logo files and makes new ones.
#pragma once

#include <cstdint>

struct AdapterChoice {
    const char *name;       // as given on the command line: ega, vga, hgc
    int16_t code;           // display adapter code
    const char *logo_name;  // the launcher's DOS name of its logo file
};

// Renders the launcher's logo screen for `adapter` with the logo file at `logo_path`
// into a PNG; returns the exit code.
int render_logo(const AdapterChoice &adapter, const char *logo_path, const char *png_path);

// Encodes a palette PNG into a logo file; returns the exit code.
int encode_logo_file(const char *png_path, const char *logo_path);
