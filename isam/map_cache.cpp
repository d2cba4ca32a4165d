/*
 * Keeps read-only maps of whole files in a fixed set of slots, so that opening the same unchanged
 * file again reuses its map. A caller pairs each successful acquire with one release; a released
 * map stays in its slot until its place is needed or the file is forgotten.
 */
#include "isam/map_cache.h"

#include <sys/mman.h>

namespace isam::io::maps {
namespace {

struct Slot {
    const uint8_t *map = nullptr;
    size_t size = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    int users = 0;
    bool doomed = false;  // unmapped when its last user gives it back
    unsigned long last_used = 0;
};

Slot g_slots[kMapSlots];
unsigned long g_clock = 0;

void unmap(Slot &slot) {
    ::munmap(const_cast<uint8_t *>(slot.map), slot.size);
    slot = Slot{};
}

// The size must match too, so a file that has grown or shrunk gets a new map.
Slot *find_kept(const struct stat &st) {
    for (Slot &slot : g_slots) {
        if (slot.map && !slot.doomed && slot.dev == st.st_dev && slot.ino == st.st_ino &&
            slot.size == static_cast<size_t>(st.st_size)) {
            return &slot;
        }
    }
    return nullptr;
}

// An empty slot, or the least recently used one that nobody holds, emptied.
Slot *free_slot() {
    Slot *oldest = nullptr;
    for (Slot &slot : g_slots) {
        if (!slot.map) return &slot;
        if (slot.users == 0 && (!oldest || slot.last_used < oldest->last_used)) oldest = &slot;
    }
    if (oldest) unmap(*oldest);
    return oldest;
}

}  // namespace

// Returns null when mapping fails, as it does for an empty file, since mmap rejects a length of
// zero.
const uint8_t *acquire(int fd, const struct stat &st) {
    if (Slot *kept = find_kept(st)) {
        ++kept->users;
        kept->last_used = ++g_clock;
        return kept->map;
    }
    auto size = static_cast<size_t>(st.st_size);
    void *p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return nullptr;
    auto *map = static_cast<const uint8_t *>(p);
    // With every slot held, the map is the stream's alone and goes with it.
    if (Slot *slot = free_slot())
        *slot = Slot{map, size, st.st_dev, st.st_ino, 1, false, ++g_clock};
    return map;
}

// A map found in no slot was never cached, so it is unmapped at once with the caller's `size`.
void release(const uint8_t *map, size_t size) {
    for (Slot &slot : g_slots) {
        if (slot.map != map) continue;
        if (--slot.users == 0 && slot.doomed) unmap(slot);
        return;
    }
    ::munmap(const_cast<uint8_t *>(map), size);
}

void forget(dev_t dev, ino_t ino) {
    for (Slot &slot : g_slots) {
        if (!slot.map || slot.dev != dev || slot.ino != ino) continue;
        if (slot.users == 0) {
            unmap(slot);
        } else {
            // Its users may still read the map, so it only stops being found by acquire; the last
            // release unmaps it.
            slot.doomed = true;
        }
    }
}

void forget_all() {
    for (Slot &slot : g_slots) {
        if (slot.map && slot.users == 0) unmap(slot);
    }
}

}  // namespace isam::io::maps
