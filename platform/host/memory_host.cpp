#include <unistd.h>

#include <fstream>
#include <string>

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

const MemoryImage &host_memory() {
    static const MemoryImage image = [] {
        MemoryImage laid_out;
        uint64_t available = available_bytes();
        image_lay_out_chain(laid_out, available > 0xFFFFFFFF ? 0xFFFFFFFF : uint32_t(available));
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
