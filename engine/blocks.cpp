// Reading the board at a scale: which blocks of 2^k × 2^k cells in a rectangle hold a marked
// cell, and the live cells' bounding box. Both walk only what they must: the window's rows
// inside the rectangle and the tiles inside it.
#include <algorithm>
#include <bit>
#include <climits>
#include <functional>
#include <set>
#include <unordered_map>

#include "bit_rows.h"
#include "engine.h"
#include "hashlife.h"
#include "store_kinds.h"

namespace {

constexpr int kMaxShift = 62;
constexpr int64_t kTileSide = int64_t{1} << kTileShift;

// Coordinates of a plane's nodes: a root of the 64-bit plane is 2^64 cells wide.
__extension__ typedef __int128 Wide;

// The blocks of a rectangle as cells of the plane, and the bytes being filled.
class BlockMarks {
 public:
  BlockMarks(const BlockRect &rect) : rect_(rect), shift_(std::clamp(rect.shift, 0, kMaxShift)) {
    if (rect.cols <= 0 || rect.rows <= 0) return;
    marks_.assign(size_t(rect.cols) * size_t(rect.rows), 0);
    // The plane's blocks run from INT64_MIN >> shift to INT64_MAX >> shift.
    const Wide first_x = std::max<Wide>(rect.x0, INT64_MIN >> shift_);
    const Wide last_x = std::min<Wide>(Wide{rect.x0} + rect.cols - 1, INT64_MAX >> shift_);
    const Wide first_y = std::max<Wide>(rect.y0, INT64_MIN >> shift_);
    const Wide last_y = std::min<Wide>(Wide{rect.y0} + rect.rows - 1, INT64_MAX >> shift_);
    if (first_x > last_x || first_y > last_y) return;
    const Wide side = Wide{1} << shift_;
    x_lo_ = int64_t(first_x * side);
    x_hi_ = int64_t((last_x + 1) * side - 1);
    y_lo_ = int64_t(first_y * side);
    y_hi_ = int64_t((last_y + 1) * side - 1);
    any_ = true;
  }

  bool any() const { return any_; }
  int shift() const { return shift_; }
  // The cells the rectangle covers, inclusive.
  int64_t x_lo() const { return x_lo_; }
  int64_t x_hi() const { return x_hi_; }
  int64_t y_lo() const { return y_lo_; }
  int64_t y_hi() const { return y_hi_; }

  void mark(int64_t x, int64_t y) {
    marks_[size_t((y >> shift_) - rect_.y0) * size_t(rect_.cols) +
           size_t((x >> shift_) - rect_.x0)] = 1;
  }

  // Marks the blocks of the set bits of a word whose bit i is the cell (x_base + i, y), taking
  // only cells inside the rectangle and skipping the rest of a block once it is marked.
  void mark_word(uint64_t bits, int64_t x_base, int64_t y) {
    if (y < y_lo_ || y > y_hi_) return;
    if (x_base < x_lo_) bits &= Wide{x_lo_} - x_base >= 64 ? 0 : ~uint64_t{0} << (x_lo_ - x_base);
    if (Wide{x_base} + 63 > x_hi_)
      bits &= x_hi_ < x_base ? 0 : ~uint64_t{0} >> (63 - (x_hi_ - x_base));
    while (bits) {
      const int64_t x = x_base + std::countr_zero(bits);
      mark(x, y);
      const Wide next = ((Wide{x} >> shift_) + 1) * (Wide{1} << shift_) - x_base;
      if (next >= 64) break;
      bits &= ~uint64_t{0} << next;
    }
  }

  std::vector<uint8_t> take() { return std::move(marks_); }

 private:
  BlockRect rect_;
  int shift_;
  std::vector<uint8_t> marks_;
  bool any_ = false;
  int64_t x_lo_ = 0, x_hi_ = -1, y_lo_ = 0, y_hi_ = -1;
};

// The dense window's cells inside the rectangle, through its packed rows.
void mark_window(int32_t cols, int32_t rows, const CellBytes &window, BlockMarks *marks) {
  if (cols <= 0 || rows <= 0 || window.size() < size_t(cols) * size_t(rows)) return;
  const int64_t y0 = std::max<int64_t>(marks->y_lo(), 0);
  const int64_t y1 = std::min<int64_t>(marks->y_hi(), rows - 1);
  const int64_t x0 = std::max<int64_t>(marks->x_lo(), 0);
  const int64_t x1 = std::min<int64_t>(marks->x_hi(), cols - 1);
  if (y0 > y1 || x0 > x1 || window.count() == 0) return;
  const std::vector<uint64_t> &packed = window.packed(cols);
  const int32_t words = words_per_row(cols);
  for (int64_t y = y0; y <= y1; ++y) {
    const uint64_t *row = packed.data() + size_t(y) * size_t(words);
    for (int64_t w = x0 / 64; w <= x1 / 64; ++w) {
      if (row[w]) marks->mark_word(row[w], w * 64, y);
    }
  }
}

// Tile columns or rows (coordinate >> 6, signed) as the ranges of their unsigned keys, in key
// order: a range across zero becomes the non-negative part and then the negative one.
int unsigned_ranges(int64_t first, int64_t last, uint32_t out[2][2]) {
  auto key = [](int64_t t) { return uint32_t(t) & kTileMask; };
  if (first >= 0 || last < 0) {
    out[0][0] = key(first), out[0][1] = key(last);
    return 1;
  }
  out[0][0] = 0, out[0][1] = key(last);
  out[1][0] = key(first), out[1][1] = kTileMask;
  return 2;
}

// The tiles inside the rectangle: per tile column present, a search for its first visible row.
void mark_tiles(const CellTiles &tiles, BlockMarks *marks) {
  using Slot = CellTiles::Slot;
  const std::vector<Slot> &slots = tiles.slots();
  if (slots.empty()) return;
  // The tiles hold the signed 32-bit plane only.
  auto tile_of = [](int64_t v) {
    return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX) >> kTileShift;
  };
  if (marks->x_hi() < INT32_MIN || marks->x_lo() > INT32_MAX || marks->y_hi() < INT32_MIN ||
      marks->y_lo() > INT32_MAX)
    return;
  uint32_t columns[2][2], rows[2][2];
  const int column_ranges =
      unsigned_ranges(tile_of(marks->x_lo()), tile_of(marks->x_hi()), columns);
  const int row_ranges = unsigned_ranges(tile_of(marks->y_lo()), tile_of(marks->y_hi()), rows);
  auto from = [&](auto it, uint64_t key) {
    return std::lower_bound(it, slots.end(), key,
                            [](const Slot &slot, uint64_t k) { return slot.key < k; });
  };
  const bool whole_tiles = marks->shift() >= kTileShift;
  for (int c = 0; c < column_ranges; ++c) {
    auto it = from(slots.begin(), uint64_t{columns[c][0]} << 32);
    while (it != slots.end() && (it->key >> 32) <= columns[c][1]) {
      const uint64_t column = it->key >> 32;
      for (int r = 0; r < row_ranges; ++r) {
        for (auto t = from(it, column << 32 | rows[r][0]);
             t != slots.end() && t->key <= (column << 32 | rows[r][1]); ++t) {
          const int64_t tx = CellTiles::tile_x(t->key), ty = CellTiles::tile_y(t->key);
          if (whole_tiles) {
            // A block this large holds the whole tile, which has a live cell.
            marks->mark(tx, ty);
            continue;
          }
          const int64_t first = std::max<Wide>(Wide{marks->y_lo()} - ty, 0);
          const int64_t last = std::min<Wide>(Wide{marks->y_hi()} - ty, kTileSide - 1);
          for (int64_t row = first; row <= last; ++row) {
            if (t->tile->rows[row]) marks->mark_word(t->tile->rows[row], tx, ty + row);
          }
        }
      }
      it = from(it, (column + 1) << 32);
    }
  }
}

// A held plane's cells inside the rectangle: only the nodes that meet it are opened, and none
// below the blocks' own level, so the cost follows the blocks in view, not the pattern. A node
// of level L covers the cells from (x, y) on, in the plane's signed coordinates.
void mark_plane(const HashLife &store, HashLife::Node n, int level, int root_level, Wide x, Wide y,
                BlockMarks *marks) {
  const Wide side = Wide{1} << level;
  if (store.population(n) == 0 || x > marks->x_hi() || x + side - 1 < marks->x_lo() ||
      y > marks->y_hi() || y + side - 1 < marks->y_lo()) {
    return;
  }
  if (level <= marks->shift() && level < root_level) {
    // Nodes below the root are aligned to their side, so this one lies inside one block, which
    // is in view. The root itself straddles the blocks either side of zero.
    marks->mark(int64_t(std::max<Wide>(x, marks->x_lo())),
                int64_t(std::max<Wide>(y, marks->y_lo())));
    return;
  }
  if (level == kLeafLevel) {
    const uint64_t bits = store.leaf_bits(n);
    for (int r = 0; r < 8; ++r) {
      if (const uint64_t row = bits >> (8 * r) & 0xFF)
        marks->mark_word(row, int64_t(x), int64_t(y) + r);
    }
    return;
  }
  const Wide half = side / 2;
  mark_plane(store, store.child(n, 0), level - 1, root_level, x, y, marks);
  mark_plane(store, store.child(n, 1), level - 1, root_level, x + half, y, marks);
  mark_plane(store, store.child(n, 2), level - 1, root_level, x, y + half, marks);
  mark_plane(store, store.child(n, 3), level - 1, root_level, x + half, y + half, marks);
}

// The live cells' box of a plane, edge by edge: each edge descends only the children nearest it
// that hold a live cell, each distinct node once, so the cost is the tree's depth times the
// nodes along that edge, never the cells inside.
class PlaneEdges {
 public:
  explicit PlaneEdges(const HashLife &store) : store_(store) {}

  // Side 0: the least column, 1: the least row, 2: the greatest column, 3: the greatest row
  // holding a live cell of a node that holds one, counted from the node's corner.
  uint64_t edge(HashLife::Node n, int side) {
    const int level = store_.level(n);
    if (level == kLeafLevel) return leaf_edge(store_.leaf_bits(n), side);
    if (auto it = known_[side].find(n); it != known_[side].end()) return it->second;
    // Quadrants 0 nw, 1 ne, 2 sw, 3 se: those along the edge first.
    static constexpr int kNear[4][2] = {{0, 2}, {0, 1}, {1, 3}, {2, 3}};
    static constexpr int kFar[4][2] = {{1, 3}, {2, 3}, {0, 2}, {0, 1}};
    const bool least = side < 2;
    const uint64_t half = uint64_t{1} << (level - 1);
    auto offset = [&](int quadrant) {
      const bool second = side % 2 == 0 ? quadrant % 2 == 1 : quadrant >= 2;
      return second ? half : 0;
    };
    uint64_t best = least ? ~uint64_t{0} : 0;
    bool found = false;
    for (const auto &quadrants : {kNear[side], kFar[side]}) {
      for (int i = 0; i < 2; ++i) {
        const HashLife::Node child = store_.child(n, quadrants[i]);
        if (store_.population(child) == 0) continue;
        const uint64_t at = offset(quadrants[i]) + edge(child, side);
        best = least ? std::min(best, at) : std::max(best, at);
        found = true;
      }
      if (found) break;
    }
    known_[side].emplace(n, best);
    return best;
  }

 private:
  static uint64_t leaf_edge(uint64_t bits, int side) {
    uint64_t columns = 0;
    for (int r = 0; r < 8; ++r)
      columns |= bits >> (8 * r) & 0xFF;
    switch (side) {
      case 0:
        return uint64_t(std::countr_zero(columns));
      case 1:
        return uint64_t(std::countr_zero(bits) / 8);
      case 2:
        return uint64_t(63 - std::countl_zero(columns));
      default:
        return uint64_t((63 - std::countl_zero(bits)) / 8);
    }
  }

  const HashLife &store_;
  std::unordered_map<HashLife::Node, uint64_t> known_[4];
};

// Selected cells beyond the window are few next to live ones: the map is read whole.
void mark_map(const CellMap &cells, BlockMarks *marks) {
  life_map_each(cells, [&](const CellEntry &cell) {
    if (cell.cell_value && cell.x >= marks->x_lo() && cell.x <= marks->x_hi() &&
        cell.y >= marks->y_lo() && cell.y <= marks->y_hi())
      marks->mark(cell.x, cell.y);
  });
}

void mark_far(const std::set<std::pair<int64_t, int64_t>> &cells, BlockMarks *marks) {
  for (const auto &[x, y] : cells) {
    if (x >= marks->x_lo() && x <= marks->x_hi() && y >= marks->y_lo() && y <= marks->y_hi())
      marks->mark(x, y);
  }
}

// Every live cell of a node inside the box, opening only the nodes that meet it.
void plane_cells_in(const HashLife &store, HashLife::Node n, int level, Wide x, Wide y,
                    const CellBounds &box, const std::function<void(int64_t, int64_t)> &fn) {
  const Wide side = Wide{1} << level;
  if (store.population(n) == 0 || x > box.max_x || x + side - 1 < box.min_x || y > box.max_y ||
      y + side - 1 < box.min_y) {
    return;
  }
  if (level == kLeafLevel) {
    for (uint64_t bits = store.leaf_bits(n); bits; bits &= bits - 1) {
      const int bit = std::countr_zero(bits);
      const Wide cx = x + bit % 8, cy = y + bit / 8;
      if (cx >= box.min_x && cx <= box.max_x && cy >= box.min_y && cy <= box.max_y)
        fn(int64_t(cx), int64_t(cy));
    }
    return;
  }
  const Wide half = side / 2;
  plane_cells_in(store, store.child(n, 0), level - 1, x, y, box, fn);
  plane_cells_in(store, store.child(n, 1), level - 1, x + half, y, box, fn);
  plane_cells_in(store, store.child(n, 2), level - 1, x, y + half, box, fn);
  plane_cells_in(store, store.child(n, 3), level - 1, x + half, y + half, box, fn);
}

}  // namespace

void plane_store::each_cell_in(const PlaneRoot &plane, const CellBounds &box,
                               const std::function<void(int64_t, int64_t)> &fn) {
  const HashLife &store = *plane.store;
  const int level = store.level(plane.root);
  const Wide corner = -(Wide{1} << (level - 1));
  plane_cells_in(store, plane.root, level, corner, corner, box, fn);
}

std::vector<uint8_t> tile_store::live_blocks(const StoreCells &cells, const BlockRect &rect) {
  BlockMarks marks(rect);
  if (marks.any()) {
    mark_window(cells.cols, cells.rows, *cells.window, &marks);
    if (!cells.chart) mark_tiles(*cells.tiles, &marks);
  }
  return marks.take();
}

std::vector<uint8_t> plane_store::live_blocks(const PlaneRoot &plane, const BlockRect &rect) {
  BlockMarks marks(rect);
  if (marks.any()) {
    const HashLife &store = *plane.store;
    const HashLife::Node root = plane.root;
    const int level = store.level(root);
    const Wide corner = -(Wide{1} << (level - 1));
    mark_plane(store, root, level, level, corner, corner, &marks);
  }
  return marks.take();
}

std::vector<uint8_t> life_selected_blocks(const LifeEngine *engine, const BlockRect &rect) {
  BlockMarks marks(rect);
  if (marks.any()) {
    mark_window(engine->cols, engine->rows, engine->selected, &marks);
    if (!engine->borders) {
      mark_map(engine->outside_selected, &marks);
      mark_far(engine->far_selected, &marks);
    }
  }
  return marks.take();
}

bool plane_store::bounds(const PlaneRoot &plane, CellBounds *bounds) {
  const HashLife &store = *plane.store;
  const HashLife::Node root = plane.root;
  if (store.population(root) == 0) return false;
  PlaneEdges edges(store);
  const Wide corner = Wide{1} << (store.level(root) - 1);  // its negation, that is
  int64_t box[4];
  for (int side = 0; side < 4; ++side)
    box[side] = int64_t(Wide{edges.edge(root, side)} - corner);
  *bounds = {box[0], box[1], box[2], box[3]};
  return true;
}

bool tile_store::bounds(const StoreCells &cells, CellBounds *bounds) {
  int64_t min_x = INT64_MAX, max_x = INT64_MIN, min_y = INT64_MAX, max_y = INT64_MIN;
  auto take_row = [&](uint64_t bits, int64_t x_base, int64_t y) {
    if (!bits) return;
    min_x = std::min<int64_t>(min_x, x_base + std::countr_zero(bits));
    max_x = std::max<int64_t>(max_x, x_base + 63 - std::countl_zero(bits));
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
  };
  const int32_t cols = cells.cols, rows = cells.rows;
  const CellBytes &grid = *cells.window;
  if (grid.count() > 0 && grid.size() >= size_t(cols) * size_t(rows)) {
    const std::vector<uint64_t> &packed = grid.packed(cols);
    const int32_t words = words_per_row(cols);
    for (int32_t y = 0; y < rows; ++y) {
      for (int32_t w = 0; w < words; ++w)
        take_row(packed[size_t(y) * size_t(words) + size_t(w)], int64_t{w} * 64, y);
    }
  }
  if (!cells.chart) {
    for (const CellTiles::Slot &slot : cells.tiles->slots()) {
      const int64_t tx = CellTiles::tile_x(slot.key), ty = CellTiles::tile_y(slot.key);
      // Only a tile that could widen the box is read.
      if (tx >= min_x && tx + kTileSide - 1 <= max_x && ty >= min_y && ty + kTileSide - 1 <= max_y)
        continue;
      for (int64_t r = 0; r < kTileSide; ++r)
        take_row(slot.tile->rows[r], tx, ty + r);
    }
  }
  if (min_x > max_x) return false;
  *bounds = {min_x, min_y, max_x, max_y};
  return true;
}
