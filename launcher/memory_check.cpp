// SPDX-License-Identifier: MIT
#include <cstring>

#include "launcher/launcher.h"
#include "platform/console.h"

namespace launcher {

using platform::FarPointer;
using platform::peek_byte;
using platform::peek_word;

namespace {

constexpr uint8_t kLastBlock = 0x5A;
constexpr uint16_t kProgramPrefixStart = 0x20CD;  // the bytes CD 20 ("int 20h")
constexpr char kEnvironmentStart[] = "COMSPEC=";

uint16_t block_owner(uint16_t segment) {
    return peek_word({segment, 1});
}
uint16_t block_paragraphs(uint16_t segment) {
    return peek_word({segment, 3});
}

// The block's contents begin one paragraph behind its header.
bool holds_environment(uint16_t segment) {
    for (uint16_t i = 0; i < std::strlen(kEnvironmentStart); ++i) {
        if (peek_byte({segment, static_cast<uint16_t>(16 + i)}) != kEnvironmentStart[i]) {
            return false;
        }
    }
    return true;
}

bool owned_by_program(uint16_t segment) {
    return peek_word({block_owner(segment), 0}) == kProgramPrefixStart;
}

}  // namespace

FarPointer first_memory_block() {
    FarPointer list = platform::dos_list_of_lists();
    uint16_t segment = peek_word({list.segment, static_cast<uint16_t>(list.offset - 2)});
    return {segment, 0};
}

uint32_t top_free_memory() {
    uint32_t segment = first_memory_block().segment;
    while (peek_byte({static_cast<uint16_t>(segment), 0}) != kLastBlock) {
        segment += block_paragraphs(static_cast<uint16_t>(segment)) + 1u;
        // A chain that runs past the top of the address space is broken: it has no last
        // block to measure, so nothing counts as free.
        if (segment > 0xFFFF) return 0;
    }
    auto last = static_cast<uint16_t>(segment);
    if (holds_environment(last) || owned_by_program(last)) return 0;
    return uint32_t{block_paragraphs(last)} * 16;
}

bool memory_check() {
    uint32_t total = top_free_memory() + kMemoryAllowance;
    if (total >= kRequiredMemory) return true;
    platform::console_print("\nEs ist nicht genug freier Arbeitsspeicher verf\x81gbar -\n");
    platform::console_print("das Programm kann nicht gestartet werden !\n\n");
    platform::console_print("Ben\x94tigt werden mindestens %lu Bytes,\n", kRequiredMemory);
    platform::console_print("es fehlen %lu Bytes freier Arbeitsspeicher.\n\n",
                            kRequiredMemory - total);
    // Split literals keep a hex escape from swallowing the letters behind it.
    platform::console_print(
        "Das Ursache daf\x81r k\x94nnte sein, da\xE1 der Rechner \x81"
        "ber zuwenig\n");
    platform::console_print("Arbeitsspeicher (weniger als 640K) verf\x81gt oder zuviele\n");
    platform::console_print("Programme resident im Speicher geladen sind.\n");
    return false;
}

}  // namespace launcher
