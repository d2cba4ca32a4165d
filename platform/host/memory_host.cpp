// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/host/host_settings.h"
#include "platform/memory.h"
#include "platform/memory_image.h"

namespace platform {
namespace {

// The memory the machine has available now, from the kernel's estimate.
uint64_t available_bytes() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kib = 0;
    while (meminfo >> key >> kib) {
        if (key == "MemAvailable:") return kib * 1024;
        meminfo.ignore(256, '\n');
    }
    return uint64_t(sysconf(_SC_AVPHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
}

// The free memory to simulate: QUELMA_DOS_FREE when given, else what the machine has.
uint32_t simulated_free_bytes() {
    uint32_t chosen = 0;
    if (chosen_free_memory(&chosen)) return chosen;
    uint64_t available = available_bytes();
    return available > 0xFFFFFFFF ? 0xFFFFFFFF : uint32_t(available);
}

// A DOS memory chain whose last, free block holds the simulated free memory (at most the
// 1048560 bytes that a block can hold).
const MemoryImage &host_memory() {
    static const MemoryImage image = [] {
        MemoryImage laid_out;
        image_lay_out_chain(laid_out, simulated_free_bytes());
        return laid_out;
    }();
    return image;
}

}  // namespace

FarPointer dos_list_of_lists() {
    return host_memory().list_of_lists;
}

uint8_t peek_byte(FarPointer at) {
    return image_read_byte(host_memory(), at);
}

uint16_t peek_word(FarPointer at) {
    return image_read_word(host_memory(), at);
}

}  // namespace platform
