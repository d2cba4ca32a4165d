// SPDX-License-Identifier: MIT
#include "platform/host/host_settings.h"

#include <strings.h>

#include <cstdlib>

#include "platform/display.h"

namespace platform {
namespace {

constexpr char kAdapterVariable[] = "QUELMA_ADAPTER";
constexpr char kFreeMemoryVariable[] = "QUELMA_DOS_FREE";

struct AdapterName {
    const char *name;
    int16_t code;
};

// No code here may be 0: chosen_adapter returns 0 for "no match".
constexpr AdapterName kAdapterNames[] = {
    {"ega", kAdapterEga},
    {"vga", kAdapterVga},
    {"hgc", kAdapterHercules},
    {"mda", kAdapterMda},
};

// The variable's value; nullptr when unset or empty.
const char *setting(const char *variable) {
    const char *value = std::getenv(variable);
    return value && *value ? value : nullptr;
}

// Decimal digits only, at most 4294967295.
bool parse_byte_count(const char *text, uint32_t *bytes) {
    // 64 bits, so that one more digit cannot wrap: 4294967295 * 10 + 9 still fits.
    uint64_t value = 0;
    for (const char *digit = text; *digit; ++digit) {
        if (*digit < '0' || *digit > '9') return false;
        value = value * 10 + uint64_t(*digit - '0');
        // Checked after each digit, so "4294967296" fails at its last one and longer text never
        // overflows; *bytes is written only on success.
        if (value > 0xFFFFFFFF) return false;
    }
    *bytes = uint32_t(value);
    return true;
}

}  // namespace

int16_t chosen_adapter() {
    const char *value = setting(kAdapterVariable);
    if (!value) return 0;
    for (const AdapterName &adapter : kAdapterNames) {
        // Case does not matter: "VGA" matches "vga".
        if (strcasecmp(value, adapter.name) == 0) return adapter.code;
    }
    return 0;
}

bool chosen_free_memory(uint32_t *bytes) {
    const char *value = setting(kFreeMemoryVariable);
    // "0" is a valid count and gives true, so callers must look at the result, not at *bytes.
    return value && parse_byte_count(value, bytes);
}

// The adapter is checked first; when both variables are bad, only its problem is reported.
SettingProblem host_settings_problem() {
    const char *adapter = setting(kAdapterVariable);
    // 0 alone could also mean unset; with a value present it means an unknown name.
    if (adapter && chosen_adapter() == 0) {
        return {"QUELMA_ADAPTER ist \"%s\", erlaubt sind ega, vga, hgc und mda.", adapter};
    }
    uint32_t bytes = 0;
    const char *memory = setting(kFreeMemoryVariable);
    // Unset is no problem, so a false result counts only when there is a value.
    if (memory && !chosen_free_memory(&bytes)) {
        return {
            "QUELMA_DOS_FREE ist \"%s\", erwartet wird eine Anzahl Bytes von 0 bis "
            "4294967295, nur in Ziffern.",
            memory};
    }
    return {};
}

}  // namespace platform
