// SPDX-License-Identifier: MIT
#include "platform/memory_image.h"

namespace platform {

// Turns segment and offset pairs into indexes of a 1 MiB byte vector and builds a small DOS memory
// chain in it. Byte accesses go through linear_address, words and text are made of byte accesses,
// and block headers of both. image_lay_out_chain places the list of lists and four linked blocks
// with these writers; it clears nothing first, so bytes it does not write keep their values.
uint32_t linear_address(FarPointer at) {
    return (uint32_t{at.segment} * 16 + at.offset) % kMemoryImageSize;
}

uint8_t image_read_byte(const MemoryImage &image, FarPointer at) {
    return image.bytes[linear_address(at)];
}

uint16_t image_read_word(const MemoryImage &image, FarPointer at) {
    // The offset wraps at 16 bits, so a word at offset FFFFh takes its high byte from offset 0 of
    // the same segment.
    FarPointer high{at.segment, static_cast<uint16_t>(at.offset + 1)};
    return static_cast<uint16_t>(image_read_byte(image, at) | image_read_byte(image, high) << 8);
}

void image_write_byte(MemoryImage &image, FarPointer at, uint8_t value) {
    image.bytes[linear_address(at)] = value;
}

void image_write_word(MemoryImage &image, FarPointer at, uint16_t value) {
    image_write_byte(image, at, static_cast<uint8_t>(value & 0xFF));
    image_write_byte(image, {at.segment, static_cast<uint16_t>(at.offset + 1)},
                     static_cast<uint8_t>(value >> 8));
}

void image_write_text(MemoryImage &image, FarPointer at, const char *text) {
    for (; *text; ++text, ++at.offset)
        image_write_byte(image, at, static_cast<uint8_t>(*text));
}

void image_write_block(MemoryImage &image, uint16_t segment, uint8_t type, uint16_t owner,
                       uint16_t paragraphs) {
    image_write_byte(image, {segment, 0}, type);
    image_write_word(image, {segment, 1}, owner);
    image_write_word(image, {segment, 3}, paragraphs);
}

void image_set_list_of_lists(MemoryImage &image, FarPointer list, uint16_t first_block) {
    image.list_of_lists = list;
    image_write_word(image, {list.segment, static_cast<uint16_t>(list.offset - 2)}, first_block);
}

}  // namespace platform

namespace platform {
namespace {

// Segments as a DOS of the 1990s with a small program loaded would have them.
constexpr FarPointer kListOfLists{0x0080, 0x0026};
constexpr uint16_t kDosBlock = 0x016F;
constexpr uint16_t kEnvironmentBlock = 0x0171;
constexpr uint16_t kEnvironmentParagraphs = 16;
// A header fills one paragraph before its block, so the next header lies at header + size + 1:
// 0171h + 16 + 1 = 0182h here, then 0182h + 256 + 1 = 0283h for the free block.
constexpr uint16_t kProgramBlock = kEnvironmentBlock + kEnvironmentParagraphs + 1;
constexpr uint16_t kProgramPrefix = kProgramBlock + 1;
constexpr uint16_t kProgramParagraphs = 256;
constexpr uint16_t kFreeBlock = kProgramBlock + kProgramParagraphs + 1;

}  // namespace

void image_lay_out_chain(MemoryImage &image, uint32_t free_bytes) {
    image_set_list_of_lists(image, kListOfLists, kDosBlock);
    image_write_block(image, kDosBlock, 'M', 0x0008, 1);
    image_write_block(image, kEnvironmentBlock, 'M', kProgramPrefix, kEnvironmentParagraphs);
    image_write_text(image, {kEnvironmentBlock + 1, 0}, "COMSPEC=C:\\COMMAND.COM");
    image_write_block(image, kProgramBlock, 'M', kProgramPrefix, kProgramParagraphs);
    image_write_word(image, {kProgramPrefix, 0}, 0x20CD);
    uint32_t paragraphs = free_bytes / 16;
    // The header's size field has 16 bits; without this limit 10000h paragraphs would be stored as
    // 0.
    if (paragraphs > 0xFFFF) paragraphs = 0xFFFF;
    image_write_block(image, kFreeBlock, 'Z', 0, static_cast<uint16_t>(paragraphs));
}

}  // namespace platform
