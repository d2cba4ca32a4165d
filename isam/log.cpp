// SPDX-License-Identifier: MIT
// The log's records, byte by byte (docs/file-format.md, section 7):
//   0  "ilog"            4  salt      8  sequence    12 offset (where the bytes go)
//   16 size (u16)        18 nrec      20 freehead    24 eod     28 checksum
//   32 the bytes, then zeros up to a multiple of 8
// The checksum runs over 64-bit little-endian words, chained from the record before.
#include "isam/log.h"

#include <algorithm>
#include <cstring>

#include "isam/coding.h"
#include "isam/format.h"
#include "isam/memory.h"

namespace isam {
namespace {

// Four bytes with no terminating zero, so sizeof gives exactly the length that encode_head copies
// and read_log compares.
constexpr char kLogMagic[4] = {'i', 'l', 'o', 'g'};
namespace log_at {
constexpr int salt = 4, sequence = 8, offset = 12, size = 16, nrec = 18, freehead = 20, eod = 24,
              checksum = 28;
}  // namespace log_at

constexpr uint64_t kPage = 4096;
constexpr uint64_t kWritebackStep = 256 * 1024;
// At least the largest frame, so that an append always fits after a checkpoint.
constexpr uint64_t kLeastRoom = 64 * 1024;

// A multiple of `step` stays as it is: with step 8, 13 gives 16 and 16 gives 16. `step` must not
// be zero.
uint64_t round_up(uint64_t n, uint64_t step) {
    return (n + step - 1) / step * step;
}

uint32_t padded(uint32_t size) {
    return static_cast<uint32_t>(round_up(size, 8));
}

// The checksum's running state: 64-bit little-endian words, the last one zero-padded.
class Hash {
   public:
    explicit Hash(uint32_t previous) : h_(0xcbf29ce484222325ull ^ previous) {}
    // The result doesn't depend on how the bytes are split over calls: 6 bytes then 10 leave 6
    // held, fill the word with 2 more and take the last 8 whole, just as 16 at once would.
    // log_append adds a prefix and bytes, read_log one block, and both must reach the same sum.
    void add(const uint8_t *p, size_t size) {
        while (size > 0 && held_ > 0) {
            last_[held_++] = *p++;
            --size;
            if (held_ == 8) take(last_);
        }
        for (; size >= 8; p += 8, size -= 8)
            word(decode_fixed32(p) | uint64_t{decode_fixed32(p + 4)} << 32);
        if (size > 0) {  // fewer than 8 bytes left, and none held
            std::memcpy(last_, p, size);
            held_ = size;
        }
    }
    // Ends the sum: a partial word is filled with zeros and taken, so bytes added afterwards would
    // no longer continue the same stream.
    uint32_t value() {
        if (held_ > 0) {
            while (held_ < 8)
                last_[held_++] = 0;
            take(last_);
        }
        return static_cast<uint32_t>(h_ ^ (h_ >> 32));
    }

   private:
    void take(const uint8_t *p) {
        word(decode_fixed32(p) | uint64_t{decode_fixed32(p + 4)} << 32);
        held_ = 0;
    }
    // Multiplying after each xor makes the order of the words count; the unsigned product simply
    // wraps.
    void word(uint64_t w) { h_ = (h_ ^ w) * 0x100000001b3ull; }
    uint64_t h_;
    uint8_t last_[8] = {};
    size_t held_ = 0;
};

// The record's checksum, over its head (the checksum field zero) and its bytes: `prefix`,
// then `bytes`.
uint32_t record_checksum(uint32_t previous, const uint8_t *head, const uint8_t *prefix,
                         uint32_t prefix_size, const uint8_t *bytes, uint32_t size) {
    // The writer sums a head whose checksum field is still zero, the reader one where it is filled
    // in; zeroing it in a copy makes both sum the same bytes.
    uint8_t zeroed[kLogHead];
    std::memcpy(zeroed, head, kLogHead);
    encode_fixed32(zeroed + log_at::checksum, 0);
    Hash h(previous);
    h.add(zeroed, kLogHead);
    h.add(prefix, prefix_size);
    h.add(bytes, size);
    return h.value();
}

// Fills all kLogHead bytes of `head`. `size` is stored in 16 bits, so it must not exceed 65535.
void encode_head(const LogWriter &log, const LogCounts &after, uint32_t offset, uint32_t size,
                 uint8_t *head) {
    std::memcpy(head, kLogMagic, sizeof kLogMagic);
    encode_fixed32(head + log_at::salt, log.salt);
    encode_fixed32(head + log_at::sequence, log.next_sequence);
    encode_fixed32(head + log_at::offset, offset);
    encode_fixed16(head + log_at::size, static_cast<uint16_t>(size));
    encode_fixed16(head + log_at::nrec, after.nrec);
    encode_fixed32(head + log_at::freehead, after.freehead);
    encode_fixed32(head + log_at::eod, after.eod);
    encode_fixed32(head + log_at::checksum, 0);
}

}  // namespace

// The room equals the page-rounded data, held between kLeastRoom and kLogLimit: eod 10000 rounds
// to 12288 and gets 65536, so the log starts at 77824; eod 200000 rounds to 200704 and starts at
// 401408. The 64-bit sum cannot wrap for a large eod.
uint64_t log_start(uint32_t eod) {
    uint64_t data = round_up(eod, kPage);
    uint64_t room = data < kLeastRoom ? kLeastRoom : data > kLogLimit ? kLogLimit : data;
    return data + room;
}

// For 13 bytes: 32 of head and 16 padded, 48 in all, which keeps each next record on a multiple of
// 8.
uint32_t log_record_size(uint32_t size) {
    return kLogHead + padded(size);
}

// Changes only memory; the file learns of the log through the records appended later.
void log_begin(LogWriter *log, uint64_t start) {
    log->open = true;
    log->start = log->end = start;
    log->salt = io::random_word();
    log->next_sequence = 0;
    log->chain = log->salt;
}

bool log_append(io::File *data, LogWriter *log, const LogCounts &after, uint32_t offset,
                const uint8_t *head, uint32_t head_size, const uint8_t *bytes, uint32_t size) {
    uint8_t record[kLogHead];
    uint32_t total = head_size + size;
    encode_head(*log, after, offset, total, record);
    uint32_t sum = record_checksum(log->chain, record, head, head_size, bytes, size);
    encode_fixed32(record + log_at::checksum, sum);
    static const uint8_t kZeros[8] = {};
    io::Piece pieces[4] = {
        {record, kLogHead}, {head, head_size}, {bytes, size}, {kZeros, padded(total) - total}};
    // The writer's state moves on only after a successful write, so after a failure the next
    // append reuses the same place, sequence number and chain.
    if (!io::write_at(data, log->end, pieces, 4)) return false;
    uint64_t from = log->end;
    log->end += log_record_size(total);
    // When the end passes a 256 KiB boundary, the step just completed is handed to writeback,
    // never from before the log's start: with start 77824, growing from 262000 to 262200 passes
    // 262144 and hands over 184320 bytes from 77824.
    if (from / kWritebackStep != log->end / kWritebackStep) {
        uint64_t step_start = log->end / kWritebackStep * kWritebackStep;
        uint64_t begin = std::max(log->start, step_start - kWritebackStep);
        io::start_writeback(data, begin, step_start - begin);
    }
    log->chain = sum;
    ++log->next_sequence;
    return true;
}

// A result of -1 may come after some records were already visited, so a caller cannot take it to
// mean that `visit` never ran.
long read_log(io::File *data, uint64_t start, uint32_t salt,
              const std::function<void(const LogRecord &)> &visit) {
    uint64_t length = 0;
    if (!io::length(data, &length)) return -1;
    auto *bytes = static_cast<uint8_t *>(alloc_block(kRecordLimit + kFrameHead));
    if (!bytes) return -1;
    long records = 0;
    // Must begin as log_begin sets the chain, or the first checksum would not match.
    uint32_t chain = salt;
    for (uint64_t at = start; at + kLogHead <= length;) {
        uint8_t head[kLogHead];
        if (!io::read_exact(data, at, head, kLogHead)) {
            records = -1;
            break;
        }
        LogRecord r;
        r.offset = decode_fixed32(head + log_at::offset);
        r.size = decode_fixed16(head + log_at::size);
        // These checks come before the bytes are read, so `size` cannot overrun the buffer. Adding
        // offset and size in 64 bits keeps a huge offset from wrapping round to pass as below
        // `start`.
        bool sound = std::memcmp(head, kLogMagic, sizeof kLogMagic) == 0 &&
                     decode_fixed32(head + log_at::salt) == salt &&
                     decode_fixed32(head + log_at::sequence) == static_cast<uint32_t>(records) &&
                     r.size <= kRecordLimit + kFrameHead && r.offset >= ISAM_HEADER_SIZE &&
                     uint64_t{r.offset} + r.size <= start && at + log_record_size(r.size) <= length;
        if (!sound) break;
        if (!io::read_exact(data, at + kLogHead, bytes, r.size)) {
            records = -1;
            break;
        }
        uint32_t sum = record_checksum(chain, head, nullptr, 0, bytes, r.size);
        if (sum != decode_fixed32(head + log_at::checksum)) break;
        r.after = {decode_fixed16(head + log_at::nrec), decode_fixed32(head + log_at::freehead),
                   decode_fixed32(head + log_at::eod)};
        // The one buffer is reused, so the next record overwrites these bytes.
        r.bytes = bytes;
        visit(r);
        chain = sum;
        ++records;
        at += log_record_size(r.size);
    }
    free_block(bytes);
    return records;
}

}  // namespace isam
