// The sparse cell store: open addressing with linear probing and no deletion.
#include <cstdlib>
#include <new>

#include "engine.h"

namespace {

constexpr uint64_t kFirstCapacity = 32;

// Both coordinates fill one 64-bit key, x in the high half, and the mixing spreads neighbouring
// cells over the table. The final mask works as a modulo only because the capacity is a power of
// two.
uint64_t home_slot(int32_t x, int32_t y, uint64_t capacity) {
  uint64_t key = (uint64_t{static_cast<uint32_t>(x)} << 32) | static_cast<uint32_t>(y);
  key ^= key >> 30;
  key *= 0xbf58476d1ce4e5b9ULL;
  key ^= key >> 27;
  key *= 0x94d049bb133111ebULL;
  key ^= key >> 31;
  return key & (capacity - 1);
}

// A map that cannot get its slots cannot keep the board consistent: stop at once.
std::unique_ptr<CellEntry[]> allocate_slots(uint64_t capacity) {
  // The trailing parentheses zero the slots, so every one starts unoccupied.
  CellEntry *slots = new (std::nothrow) CellEntry[capacity]();
  if (!slots) std::abort();
  return std::unique_ptr<CellEntry[]>(slots);
}

// Returns the cell's slot, or the free slot where it would go. The search ends because the load
// limit leaves free slots, and a free slot proves absence because occupied ones are never
// released. The capacity must not be 0.
CellEntry *probe(CellMap *map, int32_t x, int32_t y) {
  uint64_t mask = map->capacity - 1;
  for (uint64_t i = home_slot(x, y, map->capacity);; i = (i + 1) & mask) {
    CellEntry &slot = map->slots[i];
    if (!slot.occupied || (slot.x == x && slot.y == y)) return &slot;
  }
}

// Makes room for one more entry: allocates the first slots or doubles before the load
// could pass 0.7. Runs before every put, also one that only overwrites.
void reserve_one(CellMap *map) {
  if (map->capacity == 0) {
    map->slots = allocate_slots(kFirstCapacity);
    map->capacity = kFirstCapacity;
    map->used = 0;
    return;
  }
  // The load limit in integers: with 32 slots, 7 · 32 = 224 admits up to 22 entries (220); a put
  // that finds 22 in use compares 230 and doubles to 64.
  if (7 * map->capacity >= 10 * (map->used + 1)) return;
  std::unique_ptr<CellEntry[]> old = std::move(map->slots);
  uint64_t old_capacity = map->capacity;
  map->capacity *= 2;
  map->slots = allocate_slots(map->capacity);
  map->used = 0;
  for (uint64_t i = 0; i < old_capacity; ++i) {
    if (!old[i].occupied) continue;
    // Every entry is placed anew because its home slot depends on the capacity. Entries with value
    // 0 move too, so growing doesn't shed dead cells.
    CellEntry *slot = probe(map, old[i].x, old[i].y);
    *slot = old[i];
    ++map->used;
  }
}

}  // namespace

CellMap::CellMap(CellMap &&other) noexcept
    : slots(std::move(other.slots)), capacity(other.capacity), used(other.used) {
  // Moving the pointer doesn't change the numbers; a source left with a capacity but no slots
  // would make the next lookup follow a null pointer.
  other.capacity = 0;
  other.used = 0;
}

CellMap &CellMap::operator=(CellMap &&other) noexcept {
  // Without this test a self-move would zero the map's own capacity and lose its entries.
  if (this != &other) {
    slots = std::move(other.slots);
    capacity = other.capacity;
    used = other.used;
    other.capacity = 0;
    other.used = 0;
  }
  return *this;
}

void life_map_put(CellMap *map, int32_t x, int32_t y, int32_t value) {
  // Growth comes before the probe because it replaces the slot array. For the same reason, a
  // pointer from life_map_find doesn't outlast a put.
  reserve_one(map);
  CellEntry *slot = probe(map, x, y);
  if (!slot->occupied) {
    // Counts occupied slots, not live cells: storing 0 for a new cell also adds one.
    ++map->used;
    slot->x = x;
    slot->y = y;
    slot->occupied = 1;
  }
  slot->cell_value = value;
}

const CellEntry *life_map_find(const CellMap *map, int32_t x, int32_t y) {
  // An unused map has no slots to probe.
  if (map->capacity == 0) return nullptr;
  CellEntry *slot = probe(const_cast<CellMap *>(map), x, y);
  // A dead cell with an entry is found as well, so callers that care must look at cell_value.
  return slot->occupied ? slot : nullptr;
}

CellMap life_map_clone(const CellMap *map) {
  CellMap clone;
  life_map_each(*map, [&](const CellEntry &entry) {
    if (entry.cell_value != 0) life_map_put(&clone, entry.x, entry.y, entry.cell_value);
  });
  return clone;
}

void life_map_free(CellMap *map) {
  map->slots.reset();
  map->capacity = 0;
  map->used = 0;
}

int life_entry_order(const CellEntry &a, const CellEntry &b) {
  // Compares instead of subtracting, as the difference of two int32 coordinates can overflow.
  if (a.y != b.y) return a.y < b.y ? -1 : 1;
  if (a.x != b.x) return a.x < b.x ? -1 : 1;
  return 0;
}
