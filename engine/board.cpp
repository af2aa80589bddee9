// The engine record's lifecycle and the elementary cell operations.
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine.h"
#include "hashlife.h"
#include "window_index.h"

namespace {

// The outside map plus every set byte of the window, each with value 1.
template <typename Outside>
CellMap gather(const LifeEngine *engine, const Outside &outside, const CellBytes &window) {
  // The clone starts compact, with dead entries dropped. Outside and window cells don't overlap,
  // so each put below adds a new entry.
  CellMap cells = life_map_clone(&outside);
  for (size_t i = 0; i < window.size(); ++i) {
    if (!window[i]) continue;
    // The window is row-major: with 160 columns, index 165 is column 165 % 160 = 5 of row 165 /
    // 160 = 1.
    life_map_put(&cells, static_cast<int32_t>(i % engine->cols),
                 static_cast<int32_t>(i / engine->cols), 1);
  }
  return cells;
}

}  // namespace

// Assigning a fresh record first releases whatever the old one held and zeroes the fields not
// named below, such as borders, which is what makes the canvas infinite.
void life_init(LifeEngine *engine) {
  *engine = LifeEngine{};
  engine->cols = kDefaultCols;
  engine->rows = kDefaultRows;
  engine->wrap = 1;
  engine->survival_min = kDefaultSurvivalMin;
  engine->survival_max = kDefaultSurvivalMax;
  engine->birth_count = kDefaultBirthCount;
  engine->speed = kDefaultSpeed;
  engine->cursor_x = kDefaultCols / 2;
  engine->cursor_y = kDefaultRows / 2;
  std::strcpy(engine->name, kDefaultName);
  // The history counts the current generation as an entry, so it starts at 1; entry 0 already
  // reads population 0 at generation 0.
  engine->history_count = 1;
  // Two zero assigns of equal size on one thread yield the same buffer, so grid and selected share
  // 16000 bytes until either is written.
  engine->grid.assign(size_t{kDefaultCols} * kDefaultRows, 0);
  engine->selected.assign(size_t{kDefaultCols} * kDefaultRows, 0);
}

void life_destroy(LifeEngine *engine) {
  engine->grid = {};
  engine->selected = {};
  life_map_free(&engine->outside_cells);
  life_map_free(&engine->outside_selected);
  life_free_snapshot(&engine->generation_zero);
  // Only the first undo_count entries are in use, so the counts may drop to 0 only after both
  // loops.
  for (int i = 0; i < engine->undo_count; ++i)
    life_free_snapshot(&engine->undo_stack[i]);
  for (int i = 0; i < engine->redo_count; ++i)
    life_free_snapshot(&engine->redo_stack[i]);
  engine->undo_count = 0;
  engine->redo_count = 0;
  engine->step_plane.reset();
  engine->plane.reset();
  engine->hashlife.reset();
  engine->notes.reset();
}

void life_set(LifeEngine *engine, int32_t x, int32_t y, int alive) {
  if (engine->plane) {
    const PlaneRoot &plane = *engine->plane;
    // A path copy: the rest of the plane stays shared with history.
    if (plane.store->alive(plane.root, x, y) != (alive != 0)) {
      // The new root is wrapped in a new PlaneRoot rather than written into the held one, because
      // snapshots may point to that one and must keep their cells.
      engine->plane = std::make_shared<const PlaneRoot>(
          plane.store, plane.store->set(plane.root, x, y, alive != 0));
    }
    engine->equilibrium = 0;
    return;
  }
  uint8_t value = alive ? 1 : 0;
  if (in_window(engine, x, y)) {
    // Rewriting a byte with its own value would only unshare the window from history.
    size_t i = cell_index(engine, x, y);
    // The read goes through as_const because the non-const operator[] counts as a write: even on
    // an unshared buffer it would renew the stamp and forget the count and packed rows.
    if (std::as_const(engine->grid)[i] != value) engine->grid[i] = value;
  } else if (engine->borders) {
    return;
  } else {
    engine->outside_cells.set(x, y, value != 0);
  }
  engine->equilibrium = 0;
}

// Splits the list by where each cell lives: a held plane takes all of them, otherwise window cells
// are written at once and outside cells are gathered for one sorted merge. Cells off a finite
// chart are dropped.
void life_set_alive(LifeEngine *engine, const std::vector<std::pair<int32_t, int32_t>> &cells) {
  if (engine->plane) {
    // Nothing collects the store between the path copies: only an advance does.
    HashLife &store = *engine->plane->store;
    // Intermediate roots stay local, and only the final one is wrapped in a PlaneRoot. If every
    // cell was already alive, the root compares equal and the engine keeps its plane.
    HashLife::Node root = engine->plane->root;
    for (const auto &[x, y] : cells)
      root = store.set(root, x, y, true);
    if (root != engine->plane->root)
      engine->plane = std::make_shared<const PlaneRoot>(engine->plane->store, root);
    engine->equilibrium = 0;
    return;
  }
  std::vector<std::pair<int32_t, int32_t>> outside;
  uint8_t *window = nullptr;
  for (const auto &[x, y] : cells) {
    if (in_window(engine, x, y)) {
      const size_t i = cell_index(engine, x, y);
      // A non-null pointer means the buffer is already detached and its remembered count and rows
      // are forgotten, so later cells write straight through it. Nothing in this loop reads the
      // count or packed rows, which would remember them too early.
      if (window) {
        window[i] = 1;
      } else if (!std::as_const(engine->grid)[i]) {
        // Taken only once a byte changes, so that a list of cells already alive leaves the
        // window shared with history.
        window = engine->grid.mutable_data();
        window[i] = 1;
      }
    } else if (!engine->borders) {
      outside.emplace_back(x, y);
    }
  }
  // An empty list returns at once there, leaving the outside tiles and their stamp as they were.
  engine->outside_cells.set_alive(outside);
  engine->equilibrium = 0;
}

// The plane is asked first because, while one is held, grid contains only dead bytes and would
// answer 0 for every cell of the window.
int life_alive(const LifeEngine *engine, int32_t x, int32_t y) {
  if (engine->plane) return engine->plane->store->alive(engine->plane->root, x, y) ? 1 : 0;
  if (in_window(engine, x, y)) return engine->grid[cell_index(engine, x, y)];
  if (engine->borders) return 0;
  return engine->outside_cells.alive(x, y) ? 1 : 0;
}

CellMap life_live(const LifeEngine *engine) {
  if (engine->plane) {
    CellMap cells;
    engine->plane->store->each_tile(engine->plane->root, [&](uint64_t key, const CellTile &tile) {
      const int32_t x0 = CellTiles::tile_x(key), y0 = CellTiles::tile_y(key);
      for (int r = 0; r < 64; ++r) {
        // Visits set bits only, from the lowest: 0b1010 gives column 1, is cleared to 0b1000,
        // gives column 3 and ends at 0.
        for (uint64_t bits = tile.rows[r]; bits; bits &= bits - 1)
          life_map_put(&cells, x0 + std::countr_zero(bits), y0 + r, 1);
      }
    });
    return cells;
  }
  return gather(engine, engine->outside_cells, engine->grid);
}

CellMap life_selection(const LifeEngine *engine) {
  return gather(engine, engine->outside_selected, engine->selected);
}

uint64_t life_population(const LifeEngine *engine) {
  if (engine->plane) return engine->plane->store->population(engine->plane->root);
  // No cell is counted twice, since outside_cells holds only cells beyond the window. The window's
  // count is remembered per buffer, so repeated calls don't scan again.
  return uint64_t(engine->outside_cells.count()) + uint64_t(engine->grid.count());
}

void rows_destroy(char **rows) {
  if (!rows) return;
  for (char **row = rows; *row; ++row)
    std::free(*row);
  std::free(rows);
}

PatternRows rows_from(const std::vector<std::string> &lines) {
  // The zeroed extra entry is the terminator rows_destroy stops at; with no lines the array is
  // just that null.
  auto **rows = static_cast<char **>(std::calloc(lines.size() + 1, sizeof(char *)));
  if (!rows) std::abort();
  PatternRows owned(rows);
  for (size_t i = 0; i < lines.size(); ++i) {
    rows[i] = static_cast<char *>(std::malloc(lines[i].size() + 1));
    if (!rows[i]) std::abort();
    // One byte more than the size copies the closing NUL as well.
    std::memcpy(rows[i], lines[i].c_str(), lines[i].size() + 1);
  }
  return owned;
}
