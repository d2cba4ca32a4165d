// Memory maps of data files, kept after the stream that took them is closed.
//
// Reads are served from a map of the data file. The first touch of each page of a new map
// costs a fault, which on some virtual machines is dearer than copying the page; a program
// that opens the same file again (the scan of a file opened per request, say) would pay it
// on every open. So a map outlives its stream: up to kMapSlots maps stay, and opening the
// same file (same device and inode) at the same length takes the kept map again. The map
// is shared, so it always shows the file's current bytes; a file of another length gets a
// new map, so no map ever reaches past the end of its file when taken.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

namespace isam::io::maps {

constexpr int kMapSlots = 4;

// A read-only shared map of the whole open file `fd`, whose status is `st`; null when it
// cannot be mapped.
const uint8_t *acquire(int fd, const struct stat &st);
// Gives back a map that acquire returned, for a later acquire to take again.
void release(const uint8_t *map, size_t size);
// Unmaps the kept maps of a file that is being replaced or removed, so that its blocks are
// not held; maps still taken are unmapped when given back.
void forget(dev_t dev, ino_t ino);
// Unmaps every kept map not taken (for benchmarks of a first open).
void forget_all();

}  // namespace isam::io::maps
