// The tiles store: the window's bytes with the 64 × 64 tiles beyond it, stepped one generation
// at a time. One implementation of the store face.
#include <algorithm>
#include <climits>

#include "bit_rows.h"
#include "engine.h"
#include "step_board.h"
#include "store_kinds.h"
#include "tile_pool.h"

namespace {

// What one tile of the plane costs with its slot and the step's working copy.
constexpr uint64_t kBytesPerTile = 2 * sizeof(CellTile) + 64;
constexpr uint64_t kProgressEvery = 64;  // generations between progress reports of the loop

bool in_window(const StoreCells &cells, int64_t x, int64_t y) {
  return x >= 0 && y >= 0 && x < cells.cols && y < cells.rows;
}

size_t cell_index(const StoreCells &cells, int64_t x, int64_t y) {
  return static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(cells.cols);
}

bool on_plane(int64_t x, int64_t y) {
  return x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX;
}

uint64_t board_bytes(const LifeEngine *board) {
  return uint64_t(board->outside_cells.slots().size()) * kBytesPerTile + 2 * board->grid.size();
}

// Gives the infinite canvas the cells of the tiles (sorted by key): the window's part to the
// window, the rest beyond it.
void set_plane_tiles(LifeEngine *board, std::vector<CellTiles::Slot> tiles) {
  const int32_t cols = board->cols, rows = board->rows;
  const int32_t tiles_x = words_per_row(cols), tiles_y = (rows + 63) / 64;
  std::vector<std::shared_ptr<const CellTile>> window(size_t(tiles_x) * size_t(tiles_y));
  std::vector<CellTiles::Slot> outside;
  int64_t window_count = 0;
  for (CellTiles::Slot &slot : tiles) {
    const uint32_t tx = uint32_t(slot.key >> 32), ty = uint32_t(slot.key);
    if (tx >= uint32_t(tiles_x) || ty >= uint32_t(tiles_y)) {
      outside.push_back(std::move(slot));
      continue;
    }
    auto beyond = empty_tile();
    const int64_t x0 = int64_t(tx) * 64, y0 = int64_t(ty) * 64;
    const int width = int(std::clamp<int64_t>(cols - x0, 0, 64));
    const uint64_t inside_mask = width >= 64 ? ~0ULL : (uint64_t{1} << width) - 1;
    for (int r = 0; r < 64; ++r)
      beyond->rows[r] = y0 + r < rows ? slot.tile->rows[r] & ~inside_mask : slot.tile->rows[r];
    const auto beyond_count = int32_t(count_bits(beyond->rows, 64));
    window_count += slot.count - beyond_count;
    window[size_t(ty) * size_t(tiles_x) + tx] = std::move(slot.tile);
    if (beyond_count) outside.push_back({slot.key, std::move(beyond), beyond_count});
  }
  board->grid = CellBytes::from_tiles(std::move(window), cols, rows, window_count);
  board->outside_cells = CellTiles::from_slots(std::move(outside));
}

}  // namespace

namespace tile_store {

bool alive(const StoreCells &cells, int64_t x, int64_t y) {
  if (in_window(cells, x, y)) return (*cells.window)[cell_index(cells, x, y)] != 0;
  if (cells.chart || !on_plane(x, y)) return false;
  return cells.tiles->alive(int32_t(x), int32_t(y));
}

CellCount population(const StoreCells &cells) {
  return CellCount(cells.tiles->count()) + CellCount(cells.window->count());
}

void each_cell(const StoreCells &cells, const std::function<void(int32_t, int32_t)> &fn) {
  const CellBytes &window = *cells.window;
  const size_t cols = size_t(std::max(cells.cols, 1));
  const size_t area = std::min(window.size(), cols * size_t(std::max(cells.rows, 0)));
  if (window.count() > 0) {
    for (size_t i = 0; i < area; ++i) {
      if (window[i]) fn(int32_t(i % cols), int32_t(i / cols));
    }
  }
  life_map_each(*cells.tiles, [&](const CellEntry &entry) { fn(entry.x, entry.y); });
}

std::vector<CellTiles::Slot> plane_tiles(const StoreCells &cells) {
  const int32_t cols = cells.cols, rows = cells.rows;
  const int32_t tiles_x = words_per_row(cols), tiles_y = (rows + 63) / 64;
  std::vector<CellTiles::Slot> tiles;
  const std::vector<CellTiles::Slot> &outside = cells.tiles->slots();
  auto in_window = [&](uint64_t key) {
    return uint32_t(key >> 32) < uint32_t(tiles_x) && uint32_t(key) < uint32_t(tiles_y);
  };
  for (const CellTiles::Slot &slot : outside) {
    if (!in_window(slot.key)) tiles.push_back(slot);
  }
  const std::vector<uint64_t> &grid = cells.window->packed(cols);
  for (int32_t ty = 0; ty < tiles_y; ++ty) {
    for (int32_t tx = 0; tx < tiles_x; ++tx) {
      const uint64_t key = uint64_t(uint32_t(tx)) << 32 | uint32_t(ty);
      auto tile = empty_tile();
      auto it = std::lower_bound(outside.begin(), outside.end(), key,
                                 [](const CellTiles::Slot &s, uint64_t k) { return s.key < k; });
      if (it != outside.end() && it->key == key) *tile = *it->tile;
      for (int r = 0; r < 64 && ty * 64 + r < rows; ++r)
        tile->rows[r] |= grid[size_t(ty * 64 + r) * size_t(tiles_x) + size_t(tx)];
      const auto count = int32_t(count_bits(tile->rows, 64));
      if (count) tiles.push_back({key, std::move(tile), count});
    }
  }
  std::sort(tiles.begin(), tiles.end(),
            [](const CellTiles::Slot &a, const CellTiles::Slot &b) { return a.key < b.key; });
  return tiles;
}

bool set(LifeEngine *engine, int64_t x, int64_t y, bool alive) {
  const StoreCells cells = store_cells(engine);
  const uint8_t value = alive ? 1 : 0;
  if (in_window(cells, x, y)) {
    // Rewriting a byte with its own value would only unshare the window from history.
    const size_t i = cell_index(cells, x, y);
    if (std::as_const(engine->grid)[i] != value) engine->grid[i] = value;
    return true;
  }
  if (engine->borders || !on_plane(x, y)) return false;
  engine->outside_cells.set(int32_t(x), int32_t(y), alive);
  return true;
}

void set_alive(LifeEngine *engine, const std::vector<std::pair<int32_t, int32_t>> &list) {
  const StoreCells cells = store_cells(engine);
  uint8_t *window = nullptr;
  size_t beyond = 0;
  for (const auto &[x, y] : list) {
    if (!in_window(cells, x, y)) {
      ++beyond;
      continue;
    }
    const size_t i = cell_index(cells, x, y);
    if (window) {
      window[i] = 1;
    } else if (!std::as_const(engine->grid)[i]) {
      // Taken only once a byte changes, so that a list of cells already alive leaves the
      // window shared with history.
      window = engine->grid.mutable_data();
      window[i] = 1;
    }
  }
  if (engine->borders || !beyond) return;
  // A pattern read for a window of no cells lies wholly beyond it: its list goes as it is,
  // without a copy of hundreds of thousands of cells.
  if (beyond == list.size()) {
    engine->outside_cells.set_alive(list);
    return;
  }
  std::vector<std::pair<int32_t, int32_t>> outside;
  outside.reserve(beyond);
  for (const auto &[x, y] : list) {
    if (!in_window(cells, x, y)) outside.emplace_back(x, y);
  }
  engine->outside_cells.set_alive(outside);
}

bool take(LifeEngine *engine, HashLife *store, HashLife::Node root, uint64_t budget) {
  const uint64_t tiles = store->tiles(root, budget / kBytesPerTile);
  if (tiles * kBytesPerTile > budget) return false;
  std::vector<CellTiles::Slot> slots;
  slots.reserve(size_t(tiles));
  store->each_tile(root, [&](uint64_t key, const CellTile &tile) {
    auto copy = new_tile();
    *copy = tile;
    slots.push_back({key, std::move(copy), int32_t(count_bits(tile.rows, 64))});
  });
  std::sort(slots.begin(), slots.end(),
            [](const CellTiles::Slot &a, const CellTiles::Slot &b) { return a.key < b.key; });
  set_plane_tiles(engine, std::move(slots));
  engine->equilibrium = 0;
  return true;
}

AdvanceResult advance(LifeEngine *board, uint64_t generations, const AdvanceControl &control,
                      uint64_t budget) {
  const CellBytes grid = board->grid;
  const CellTiles outside = board->outside_cells;
  const uint64_t generation = board->generation;
  const int32_t equilibrium = board->equilibrium;
  auto undo = [&](AdvanceStatus status, std::string message) {
    board->grid = grid;
    board->outside_cells = outside;
    board->generation = generation;
    board->equilibrium = equilibrium;
    return AdvanceResult{status, std::move(message)};
  };
  for (uint64_t done = 0; done < generations;) {
    if (control.cancel && control.cancel->load(std::memory_order_relaxed)) {
      return undo(AdvanceStatus::kCancelled, "Stopped before the advance was done.");
    }
    // Steps a run of generations at a time, which the tiles take without handing the board
    // their cells in between.
    const uint64_t run = std::min(generations - done, kProgressEvery - done % kProgressEvery);
    run_board(board, run);
    done += run;
    if (board->equilibrium) {
      // A board at rest stays so for the rest of the advance.
      board->generation += generations - done;
      done = generations;
    }
    if (board_bytes(board) > budget) {
      return undo(AdvanceStatus::kOverBudget, store_budget_message(budget));
    }
    if (control.progress && (done % kProgressEvery == 0 || done == generations)) {
      control.progress(done, generations);
    }
  }
  return {};
}

}  // namespace tile_store
