// Tiles allocated from a free list of each thread's own, falling back to the heap.
#include "tile_pool.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <new>

// Under AddressSanitizer every tile comes from the heap, so that a tile used after it was
// dropped is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define ENGINE_POOL_TILES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ENGINE_POOL_TILES 0
#endif
#endif
#ifndef ENGINE_POOL_TILES
#define ENGINE_POOL_TILES 1
#endif

#if ENGINE_POOL_TILES
namespace {

// One block holds a tile after its shared count (a table pointer and two counts in the
// standard library's layout); a dropped block links to the next free one. The steps read and
// write a tile's rows four and eight at a time, so a block starts kRowsAt short of a cache line:
// its rows start on one and no wide access straddles two.
constexpr size_t kRowsAt = 16;
constexpr size_t kBlockSize = sizeof(CellTile) + kRowsAt;
constexpr size_t kLineSize = 64;
constexpr size_t kBlockOffset = kLineSize - kRowsAt;
constexpr int kKeptBlocks = 2048;  // about 1 MB a thread at most

void release_block(void *block) {
  ::operator delete(static_cast<char *>(block) - kBlockOffset, std::align_val_t(kLineSize));
}

// Plain data, so that it stays usable while the thread's other objects are destroyed.
struct FreeBlocks {
  void *head = nullptr;
  int count = 0;
  bool closed = false;  // the thread is ending: blocks go straight back to the heap
};
thread_local FreeBlocks free_blocks;

// Returns the kept blocks to the heap when the thread ends.
struct Drain {
  ~Drain() {
    while (free_blocks.head) {
      void *next = *static_cast<void **>(free_blocks.head);
      release_block(free_blocks.head);
      free_blocks.head = next;
    }
    free_blocks.count = 0;
    free_blocks.closed = true;
  }
};
thread_local Drain drain;

void *take_block() {
  FreeBlocks &list = free_blocks;
  if (!list.head) {
    return static_cast<char *>(
               ::operator new(kBlockOffset + kBlockSize, std::align_val_t(kLineSize))) +
           kBlockOffset;
  }
  void *block = list.head;
  list.head = *static_cast<void **>(block);
  --list.count;
  return block;
}

void give_block(void *block) {
  FreeBlocks &list = free_blocks;
  if (list.closed || list.count == kKeptBlocks) {
    release_block(block);
    return;
  }
  (void)&drain;  // registers the drain before the first block is kept
  *static_cast<void **>(block) = list.head;
  list.head = block;
  ++list.count;
}

template <typename T>
struct TileAllocator {
  using value_type = T;
  static_assert(sizeof(T) <= kBlockSize && alignof(T) <= alignof(std::max_align_t));
  TileAllocator() = default;
  template <typename U>
  TileAllocator(const TileAllocator<U> &) noexcept {}
  T *allocate(size_t n) {
    if (n != 1) return static_cast<T *>(::operator new(n * sizeof(T)));
    return static_cast<T *>(take_block());
  }
  void deallocate(T *p, size_t n) noexcept {
    if (n != 1) {
      ::operator delete(p);
      return;
    }
    give_block(p);
  }
  template <typename U>
  bool operator==(const TileAllocator<U> &) const noexcept {
    return true;
  }
};

}  // namespace
#endif

std::shared_ptr<CellTile> new_tile() {
#if ENGINE_POOL_TILES
  return std::allocate_shared_for_overwrite<CellTile>(TileAllocator<CellTile>());
#else
  return std::make_shared_for_overwrite<CellTile>();
#endif
}

std::shared_ptr<CellTile> empty_tile() {
  std::shared_ptr<CellTile> tile = new_tile();
  std::fill(std::begin(tile->rows), std::end(tile->rows), 0);
  return tile;
}
