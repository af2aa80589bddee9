// The engine record's lifecycle and the elementary cell operations.
#include <cstdlib>
#include <cstring>
#include <utility>

#include "canvas_store.h"
#include "engine.h"

namespace {

// The outside map plus every set byte of the window, each with value 1.
CellMap gather(const LifeEngine *engine, const CellMap &outside, const CellBytes &window) {
  // The outside map is cloned because it is const here, and the window's cells are then added to
  // the copy.
  CellMap cells = life_map_clone(&outside);
  for (size_t i = 0; i < window.size(); ++i) {
    if (!window[i]) continue;
    // The window is stored row by row, so with 100 columns index 205 becomes x 5, y 2.
    life_map_put(&cells, static_cast<int32_t>(i % engine->cols),
                 static_cast<int32_t>(i / engine->cols), 1);
  }
  return cells;
}

}  // namespace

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
  // One history entry counts from the start, the same state store_run_held leaves after a finished
  // run.
  engine->history_count = 1;
  engine->grid.assign(size_t{kDefaultCols} * kDefaultRows, 0);
  engine->selected.assign(size_t{kDefaultCols} * kDefaultRows, 0);
}

void life_destroy(LifeEngine *engine) {
  engine->selected = {};
  life_map_free(&engine->outside_selected);
  engine->far_selected.clear();
  life_free_snapshot(&engine->generation_zero);
  // Only the first undo_count entries are in use, so the counts must stay intact until both loops
  // have run.
  for (int i = 0; i < engine->undo_count; ++i)
    life_free_snapshot(&engine->undo_stack[i]);
  for (int i = 0; i < engine->redo_count; ++i)
    life_free_snapshot(&engine->redo_stack[i]);
  engine->undo_count = 0;
  engine->redo_count = 0;
  store_release(engine);
  engine->notes.reset();
}

void life_set(LifeEngine *engine, int64_t x, int64_t y, int alive) {
  // Equilibrium survives when store_set returns false. Setting a live cell at x 2147483648 on a
  // borderless canvas first turns the tiles into a held plane.
  if (store_set(engine, x, y, alive != 0)) engine->equilibrium = 0;
}

void life_set_alive(LifeEngine *engine, const std::vector<std::pair<int32_t, int32_t>> &cells) {
  store_set_alive(engine, cells);
  // The bulk write reports no result, so equilibrium is dropped even for an empty list.
  engine->equilibrium = 0;
}

int life_alive(const LifeEngine *engine, int64_t x, int64_t y) {
  return store_alive(store_cells(engine), x, y) ? 1 : 0;
}

CellMap life_live(const LifeEngine *engine) {
  return store_live(store_cells(engine));
}

CellMap life_selection(const LifeEngine *engine) {
  return gather(engine, engine->outside_selected, engine->selected);
}

uint64_t life_population(const LifeEngine *engine) {
  const CellCount count = store_population(store_cells(engine));
  // The comparison comes before the narrowing: a count of 2^64 returns 2^64 - 1 instead of losing
  // its high part.
  return count > UINT64_MAX ? UINT64_MAX : uint64_t(count);
}

CellCount life_exact_population(const LifeEngine *engine) {
  return store_population(store_cells(engine));
}

std::vector<uint8_t> life_live_blocks(const LifeEngine *engine, const BlockRect &rect) {
  return store_live_blocks(store_cells(engine), rect);
}

bool life_live_bounds(const LifeEngine *engine, CellBounds *bounds) {
  return store_bounds(store_cells(engine), bounds);
}

// Tiles answer false at once, since only a held plane can have cells outside 32-bit coordinates.
bool life_beyond_32_bits(const LifeEngine *engine) {
  return store_beyond_tiles(store_cells(engine));
}

// The box includes its maximum edges. On tiles every live cell is visited and filtered, so the
// cost follows the whole board, not the box.
void life_each_live_in(const LifeEngine *engine, const CellBounds &box,
                       const std::function<void(int64_t, int64_t)> &fn) {
  store_each_cell_in(store_cells(engine), box, fn);
}

void rows_destroy(char **rows) {
  if (!rows) return;
  // The walk stops at the first null pointer, so the array must end with one.
  for (char **row = rows; *row; ++row)
    std::free(*row);
  std::free(rows);
}

PatternRows rows_from(const std::vector<std::string> &lines) {
  // The extra zeroed slot is the end mark rows_destroy looks for; no lines gives an array holding
  // just that null.
  auto **rows = static_cast<char **>(std::calloc(lines.size() + 1, sizeof(char *)));
  if (!rows) std::abort();
  PatternRows owned(rows);
  for (size_t i = 0; i < lines.size(); ++i) {
    // The added byte holds the terminating zero, which the copy below includes.
    rows[i] = static_cast<char *>(std::malloc(lines[i].size() + 1));
    if (!rows[i]) std::abort();
    std::memcpy(rows[i], lines[i].c_str(), lines[i].size() + 1);
  }
  return owned;
}
