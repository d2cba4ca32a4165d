#include "launcher/logo_screen.h"

// The logo screen is not drawn yet: the launcher goes straight on to the restore.
void show_logo_screen(int16_t /*adapter*/) {}
