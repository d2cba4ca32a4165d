#include "launcher/launcher.h"

// The launcher's arguments are ignored.
int main() {
    return run_launcher();
}
