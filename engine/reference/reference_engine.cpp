// The engine as it first stood: hash-map cells, a step that rebuilds its maps every call and
// history entries that clone the board in full. Kept unchanged as the oracle the tests and the
// benchmarks hold the fast engine to; the program itself never links it.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "reference_engine.h"

namespace reference {

// ---- board.cpp ----

namespace board_detail {

// The outside map plus every set byte of the window, each with value 1.
CellMap gather(const LifeEngine *engine, const CellMap &outside,
               const std::vector<uint8_t> &window) {
  // The clone gives the caller a map of its own, so life_step and life_borders can go on reading
  // it after they have emptied the engine's cells.
  CellMap cells = life_map_clone(&outside);
  for (size_t i = 0; i < window.size(); ++i) {
    if (!window[i]) continue;
    // The index is row-major, so column and row are its remainder and quotient by cols: at 160
    // columns, byte 325 is cell (5, 2).
    life_map_put(&cells, static_cast<int32_t>(i % engine->cols),
                 static_cast<int32_t>(i / engine->cols), 1);
  }
  return cells;
}

}  // namespace board_detail
using namespace board_detail;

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
  // The current generation owns an entry from the start; life_step writes at history_count - 1 and
  // would index before the array if this were 0.
  engine->history_count = 1;
  engine->grid.assign(size_t{kDefaultCols} * kDefaultRows, 0);
  engine->selected.assign(size_t{kDefaultCols} * kDefaultRows, 0);
}

// cols and rows keep their values while the grid is left empty, so in_window would still accept
// cells that have no byte behind them. That is why life_init has to come before the next use.
void life_destroy(LifeEngine *engine) {
  engine->grid = {};
  engine->selected = {};
  life_map_free(&engine->outside_cells);
  life_map_free(&engine->outside_selected);
  life_free_snapshot(&engine->generation_zero);
  for (int i = 0; i < engine->undo_count; ++i)
    life_free_snapshot(&engine->undo_stack[i]);
  for (int i = 0; i < engine->redo_count; ++i)
    life_free_snapshot(&engine->redo_stack[i]);
  engine->undo_count = 0;
  engine->redo_count = 0;
}

void life_set(LifeEngine *engine, int32_t x, int32_t y, int alive) {
  uint8_t value = alive ? 1 : 0;
  if (in_window(engine, x, y)) {
    // Anything nonzero was narrowed to exactly 1 above, which life_population relies on when it
    // adds the bytes up.
    engine->grid[cell_index(engine, x, y)] = value;
  } else if (engine->borders) {
    // Nothing was stored, so this path leaves equilibrium as it is.
    return;
  } else {
    // A dead cell is stored as an entry of value 0 rather than taken out, so finding an entry does
    // not yet mean that the cell is alive; life_alive and holds_live test the value too.
    life_map_put(&engine->outside_cells, x, y, value);
  }
  engine->equilibrium = 0;
}

int life_alive(const LifeEngine *engine, int32_t x, int32_t y) {
  if (in_window(engine, x, y)) return engine->grid[cell_index(engine, x, y)];
  if (engine->borders) return 0;
  const CellEntry *entry = life_map_find(&engine->outside_cells, x, y);
  return entry && entry->cell_value != 0 ? 1 : 0;
}

CellMap life_live(const LifeEngine *engine) {
  return gather(engine, engine->outside_cells, engine->grid);
}

CellMap life_selection(const LifeEngine *engine) {
  return gather(engine, engine->outside_selected, engine->selected);
}

int32_t life_population(const LifeEngine *engine) {
  int64_t count = 0;
  life_map_each(engine->outside_cells, [&](const CellEntry &entry) {
    if (entry.cell_value != 0) ++count;
  });
  // Window bytes are 0 or 1, so their sum is the number of live cells. The int64_t{0} start makes
  // the accumulation run in 64 bits.
  count += std::accumulate(engine->grid.begin(), engine->grid.end(), int64_t{0});
  return static_cast<int32_t>(count);
}

// ---- step.cpp ----

namespace step_detail {

// Adds delta to a cell's count, inserting it with delta when absent. Same growth and probing
// as a put of the found value plus delta, in one probe.
void add_count(CellMap *counts, int32_t x, int32_t y, int32_t delta) {
  const CellEntry *entry = life_map_find(counts, x, y);
  life_map_put(counts, x, y, entry ? entry->cell_value + delta : delta);
}

// The neighbour of (x, y) at (dx, dy) on this canvas; false when it does not exist.
bool neighbour(const LifeEngine *engine, int32_t x, int32_t y, int dx, int dy, int32_t *nx,
               int32_t *ny) {
  // wrap has no say on the infinite canvas, where every neighbour exists. The unsigned sums below
  // take x = INT32_MAX with dx = 1 to INT32_MIN, where a signed addition would be undefined.
  if (!engine->borders) {
    // Coordinates wrap around the 32-bit plane rather than overflow.
    *nx = static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(dx));
    *ny = static_cast<int32_t>(static_cast<uint32_t>(y) + static_cast<uint32_t>(dy));
    return true;
  }
  int64_t px = int64_t{x} + dx;
  int64_t py = int64_t{y} + dy;
  // A step left from column 0 gives px = -1, and % would keep that sign. Adding cols first gives
  // 159 % 160 = 159, the opposite edge, and leaves other columns unchanged after the remainder.
  if (engine->wrap) {
    *nx = static_cast<int32_t>((px + engine->cols) % engine->cols);
    *ny = static_cast<int32_t>((py + engine->rows) % engine->rows);
    return true;
  }
  // On a chart without wrap, border cells simply have fewer neighbours: a corner has three.
  if (px < 0 || py < 0 || px >= engine->cols || py >= engine->rows) return false;
  *nx = static_cast<int32_t>(px);
  *ny = static_cast<int32_t>(py);
  return true;
}

// An entry of value 0 and an absent entry both read as dead.
bool holds_live(const CellMap &map, int32_t x, int32_t y) {
  const CellEntry *entry = life_map_find(&map, x, y);
  return entry && entry->cell_value != 0;
}

// Adds the entry of the generation just reached. life_step refreshes the last entry before it
// changes the board, so the entry that this call turns into an earlier one holds the population
// the step started from.
void append_history(LifeEngine *engine, int32_t population) {
  // A full log moves down by one slot, losing its oldest entry, and history_count stays at the
  // capacity. The ranges overlap, which std::move permits here because the destination starts
  // before the source.
  if (engine->history_count == kHistoryCapacity) {
    std::move(engine->population_history.begin() + 1, engine->population_history.end(),
              engine->population_history.begin());
    engine->population_history[kHistoryCapacity - 1] = population;
    return;
  }
  engine->population_history[engine->history_count] = population;
  ++engine->history_count;
}

}  // namespace step_detail
using namespace step_detail;

// birth_count doubles as the switch: with kNoClassicRule in it the rule field is in force,
// otherwise the three classic numbers are and the rule field is not read.
LifeRule life_rule(const LifeEngine *engine) {
  if (engine->birth_count == kNoClassicRule) return engine->rule;
  return life_rule_classic(engine->survival_min, engine->survival_max, engine->birth_count);
}

void life_set_rule(LifeEngine *engine, const LifeRule &rule) {
  engine->rule = rule;
  // A rule that fits the classic form fills the three fields here. Otherwise all three take the
  // marker, so that no number of the previous rule stays behind and life_rule falls back on the
  // rule field.
  if (!life_rule_as_classic(rule, &engine->survival_min, &engine->survival_max,
                            &engine->birth_count)) {
    engine->survival_min = engine->survival_max = engine->birth_count = kNoClassicRule;
  }
  engine->equilibrium = 0;
}

void life_step(LifeEngine *engine) {
  // Must run before the cells change: the board being left at generation 0 is the one life_restart
  // returns to.
  if (engine->generation == 0) life_remember(engine);
  // Edits such as life_set do not touch the log, so the current entry is brought up to date before
  // a new one follows it.
  engine->population_history[engine->history_count - 1] = life_population(engine);
  // Taken while the grid still holds the old cells, so undo leads back to the board before the
  // step. It also empties the redo stack.
  life_checkpoint(engine);

  CellMap live = life_live(engine);
  CellMap counts;
  life_map_each(live, [&](const CellEntry &cell) {
    add_count(&counts, cell.x, cell.y, 0);  // judged even without live neighbours
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        int32_t nx = 0;
        int32_t ny = 0;
        if ((dx || dy) && neighbour(engine, cell.x, cell.y, dx, dy, &nx, &ny)) {
          add_count(&counts, nx, ny, 1);
        }
      }
    }
  });
  // Birth at zero: on a finite chart every isolated dead cell counts too.
  const LifeRule rule = life_rule(engine);
  // counts holds just the live cells and their neighbours. An empty chart would give no candidates
  // at all and stay empty, although a rule with birth at zero fills it, so the rest of the chart
  // is added here. The infinite canvas has no such end, and life_borders refuses to open one under
  // these rules.
  if (engine->borders && life_rule_births_at_zero(rule)) {
    for (int32_t y = 0; y < engine->rows; ++y) {
      for (int32_t x = 0; x < engine->cols; ++x) {
        if (!life_map_find(&counts, x, y)) life_map_put(&counts, x, y, 0);
      }
    }
  }

  const RuleTable table = life_rule_table(rule);
  CellMap next;
  // From here on only the keys of counts matter, as the list of cells to judge. The neighbourhood
  // is read again from live because an isotropic rule depends on where the neighbours lie and not
  // just on how many there are.
  life_map_each(counts, [&](const CellEntry &cell) {
    // The cell's 3 × 3 neighbourhood, bit (dy + 1) * 3 + dx + 1, absent neighbours dead.
    uint32_t around = 0;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        // Starting from the cell itself covers dx = dy = 0, where neighbour is not called: the
        // centre then reads its own state into bit 4.
        int32_t nx = cell.x;
        int32_t ny = cell.y;
        if ((dx || dy) && !neighbour(engine, cell.x, cell.y, dx, dy, &nx, &ny)) continue;
        // The upper right neighbour, dx = 1 and dy = -1, lands in bit 0 * 3 + 1 + 1 = 2.
        if (holds_live(live, nx, ny)) around |= 1u << ((dy + 1) * 3 + dx + 1);
      }
    }
    const bool born = table.next(around);
    if (born) life_map_put(&next, cell.x, cell.y, 1);
  });

  uint64_t before = 0;
  // Starts true and falls as soon as one live cell is missing from next. That alone would miss
  // pure growth: three cells that survive beside one newborn leave it true, and only the counts, 3
  // against 4, tell the boards apart.
  bool unchanged = true;
  life_map_each(live, [&](const CellEntry &cell) {
    // Entries of value 0 are not live cells and must not enter the comparison.
    if (!cell.cell_value) return;
    ++before;
    if (!holds_live(next, cell.x, cell.y)) unchanged = false;
  });
  uint64_t after = 0;
  life_map_each(next, [&](const CellEntry &cell) {
    if (cell.cell_value) ++after;
  });
  int32_t flag = unchanged && before == after ? 1 : 0;

  // Window and outside map are both emptied before next is written back, because life_set only
  // adds the cells it is given and the old ones would remain.
  std::fill(engine->grid.begin(), engine->grid.end(), 0);
  life_map_free(&engine->outside_cells);
  life_map_each(next, [&](const CellEntry &cell) { life_set(engine, cell.x, cell.y, 1); });

  ++engine->generation;
  // Stored after the writes above, since each life_set that stores a cell clears equilibrium.
  engine->equilibrium = flag;
  append_history(engine, life_population(engine));
}

// ---- history.cpp ----

namespace history_detail {

// The generation-zero cells a snapshot keeps: the saved ones once the board has moved on,
// otherwise the current board is itself generation zero.
bool uses_saved_generation_zero(const LifeEngine *engine) {
  // An empty saved grid means that nothing has been saved, in which case the current board has to
  // stand in for it.
  return engine->generation != 0 && !engine->generation_zero.grid.empty();
}

// Slots after the first keep their old numbers; history_count tells how many are valid.
void reset_history(LifeEngine *engine) {
  engine->history_count = 1;
  engine->population_history[0] = life_population(engine);
}

}  // namespace history_detail
using namespace history_detail;

// Holds the cells, chart, rule, generation and population log. Selection, cursor, name, speed and
// wrap are left out, so undo does not bring them back.
EngineSnapshot life_snapshot(const LifeEngine *engine) {
  EngineSnapshot snapshot;
  bool saved_zero = uses_saved_generation_zero(engine);
  snapshot.grid = engine->grid;
  snapshot.generation_zero_grid = saved_zero ? engine->generation_zero.grid : engine->grid;
  snapshot.generation = engine->generation;
  snapshot.cols = engine->cols;
  snapshot.rows = engine->rows;
  snapshot.borders = engine->borders;
  snapshot.survival_min = engine->survival_min;
  snapshot.survival_max = engine->survival_max;
  snapshot.birth_count = engine->birth_count;
  snapshot.rule = engine->rule;
  // At least one entry is kept, since back() below needs an element to write to.
  int32_t count = std::max(engine->history_count, 1);
  snapshot.population_history.assign(engine->population_history.begin(),
                                     engine->population_history.begin() + count);
  // The copied log may lag behind edits made since the last step, so its last entry is counted
  // anew. The engine is const here and its own log stays as it was.
  snapshot.population_history.back() = life_population(engine);
  snapshot.history_count = count;
  // A deep copy is needed: the engine goes on changing its map while the snapshot waits on a
  // stack.
  snapshot.outside_cells = life_map_clone(&engine->outside_cells);
  snapshot.generation_zero_outside =
      life_map_clone(saved_zero ? &engine->generation_zero.outside_cells : &engine->outside_cells);
  return snapshot;
}

void life_free_snapshot(EngineSnapshot *snapshot) {
  *snapshot = EngineSnapshot{};
}

void life_push(EngineSnapshot *stack, int32_t *count, EngineSnapshot snapshot) {
  // On a full stack every entry moves down one place, which overwrites the oldest at index 0, and
  // the new one takes the freed top. *count stays at kUndoDepth.
  if (*count == kUndoDepth) {
    std::move(stack + 1, stack + kUndoDepth, stack);
    stack[kUndoDepth - 1] = std::move(snapshot);
    return;
  }
  stack[*count] = std::move(snapshot);
  ++*count;
}

// Edits call this before they change anything. Redo goes first because its entries follow on from
// a board that the coming edit replaces. life_set does not call it, so a caller writing single
// cells has to if they are to be undoable.
void life_checkpoint(LifeEngine *engine) {
  for (int i = 0; i < engine->redo_count; ++i)
    life_free_snapshot(&engine->redo_stack[i]);
  engine->redo_count = 0;
  life_push(engine->undo_stack.data(), &engine->undo_count, life_snapshot(engine));
}

// Past generation 0 the log is kept and only the saved cells are replaced, as when life_borders
// resizes a running board.
void life_remember(LifeEngine *engine) {
  if (engine->generation == 0) reset_history(engine);
  life_free_snapshot(&engine->generation_zero);
  engine->generation_zero.grid = engine->grid;
  engine->generation_zero.outside_cells = life_map_clone(&engine->outside_cells);
}

// The snapshot comes in by value so that its buffers can be moved rather than copied. Grid, cols
// and rows belong together: cell_index works with cols, and a grid of another size would be read
// out of step or out of bounds.
void life_restore(LifeEngine *engine, EngineSnapshot snapshot) {
  life_map_free(&engine->outside_selected);
  life_free_snapshot(&engine->generation_zero);
  engine->grid = std::move(snapshot.grid);
  engine->cols = snapshot.cols;
  engine->rows = snapshot.rows;
  engine->borders = snapshot.borders;
  engine->survival_min = snapshot.survival_min;
  engine->survival_max = snapshot.survival_max;
  engine->birth_count = snapshot.birth_count;
  engine->rule = snapshot.rule;
  engine->generation = snapshot.generation;
  // The selection is indexed like the grid and must have its size, which may differ from before
  // when the snapshot predates a life_borders call.
  engine->selected.assign(engine->grid.size(), 0);
  engine->outside_cells = std::move(snapshot.outside_cells);

  // Clamping keeps count - 1 a valid slot. If the snapshot's vector is shorter than count, the
  // remaining slots hold the zeros filled in next.
  int32_t count = std::clamp(snapshot.history_count, 1, kHistoryCapacity);
  std::fill(engine->population_history.begin(), engine->population_history.end(), 0);
  std::copy_n(snapshot.population_history.begin(),
              std::min<size_t>(count, snapshot.population_history.size()),
              engine->population_history.begin());
  engine->history_count = count;
  // Counts the restored board, so grid, cols, rows and outside_cells must already be in place.
  engine->population_history[count - 1] = life_population(engine);

  engine->equilibrium = 0;
  engine->generation_zero.grid = std::move(snapshot.generation_zero_grid);
  engine->generation_zero.outside_cells = std::move(snapshot.generation_zero_outside);
}

void life_undo(LifeEngine *engine) {
  if (engine->undo_count == 0) return;
  // Pushes straight on the redo stack instead of calling life_checkpoint, which would empty it.
  // The current state goes on before the older one replaces it.
  life_push(engine->redo_stack.data(), &engine->redo_count, life_snapshot(engine));
  --engine->undo_count;
  life_restore(engine, std::move(engine->undo_stack[engine->undo_count]));
}

void life_redo(LifeEngine *engine) {
  if (engine->redo_count == 0) return;
  // The mirror of life_undo: the undo stack grows while the remaining redo entries stay available.
  life_push(engine->undo_stack.data(), &engine->undo_count, life_snapshot(engine));
  --engine->redo_count;
  life_restore(engine, std::move(engine->redo_stack[engine->redo_count]));
}

void life_back(LifeEngine *engine) {
  if (engine->generation == 0) return;
  // Several entries can share a generation, because edits are checkpointed too. With entries of
  // generations 0, 1, 2, 2 and the engine at 2, the search stops at index 1, the two newer entries
  // are freed, undo_count becomes 2 and life_undo restores generation 1.
  int found = engine->undo_count - 1;
  while (found >= 0 && engine->undo_stack[found].generation >= engine->generation)
    --found;
  if (found < 0) return;
  for (int i = found + 1; i < engine->undo_count; ++i) {
    life_free_snapshot(&engine->undo_stack[i]);
  }
  engine->undo_count = found + 1;
  life_undo(engine);
}

void life_restart(LifeEngine *engine) {
  if (engine->generation_zero.grid.empty()) return;
  // Saves the present board first, so undo can return from the restart to the generation it left.
  life_checkpoint(engine);
  // Copied rather than moved, so the saved cells remain for another restart.
  engine->grid = engine->generation_zero.grid;
  engine->outside_cells = life_map_clone(&engine->generation_zero.outside_cells);
  engine->generation = 0;
  engine->equilibrium = 0;
  // Comes last because it counts the cells just put in place.
  reset_history(engine);
}

// ---- editing.cpp ----

namespace editing_detail {

// Leaves generation, equilibrium and the log to the caller. The window keeps its size; only its
// bytes are zeroed.
void empty_board(LifeEngine *engine) {
  std::fill(engine->grid.begin(), engine->grid.end(), 0);
  std::fill(engine->selected.begin(), engine->selected.end(), 0);
  life_map_free(&engine->outside_cells);
  life_map_free(&engine->outside_selected);
}

}  // namespace editing_detail
using namespace editing_detail;

void life_select(LifeEngine *engine, int32_t x, int32_t y) {
  if (in_window(engine, x, y)) {
    engine->selected[cell_index(engine, x, y)] = 1;
  } else if (!engine->borders) {
    // Beyond the window a selection goes into its own map, and off a finite chart it is ignored.
    // Selecting changes no cell, so equilibrium and the undo stack are not touched.
    life_map_put(&engine->outside_selected, x, y, 1);
  }
}

void life_unselect(LifeEngine *engine) {
  std::fill(engine->selected.begin(), engine->selected.end(), 0);
  life_map_free(&engine->outside_selected);
}

void life_stamp(LifeEngine *engine, const char *const *rows, int row_count, int32_t cx, int32_t cy,
                bool overwrite) {
  life_checkpoint(engine);
  if (row_count >= 1) {
    int64_t width = 0;
    for (int r = 0; r < row_count; ++r)
      width = std::max<int64_t>(width, std::strlen(rows[r]));
    // Half the width is rounded down: with cx = 10, three columns cover 9 to 11 and four cover 8
    // to 11. The 64-bit arithmetic lets a pattern near the edge of the plane run past it without
    // overflow.
    int64_t x0 = int64_t{cx} - width / 2;
    int64_t y0 = int64_t{cy} - row_count / 2;
    for (int r = 0; r < row_count; ++r) {
      int64_t y = y0 + r;
      // Stops at the end of each row's own text, so where a row is shorter than the widest one the
      // cells to its right keep their state even with overwrite on.
      for (int64_t j = 0; rows[r][j]; ++j) {
        int64_t x = x0 + j;
        bool alive = rows[r][j] == 'O';
        if (!alive && !overwrite) continue;
        // Cells that would leave the 32-bit plane do not exist.
        if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) continue;
        life_set(engine, static_cast<int32_t>(x), static_cast<int32_t>(y), alive);
      }
    }
  }
  // Before the first step an edit redefines generation zero; later the saved cells stay as they
  // were.
  if (engine->generation == 0) life_remember(engine);
}

PatternRows life_copy_selection(const LifeEngine *engine, int *row_count) {
  CellMap selection = life_selection(engine);
  // Both null returns leave *row_count unwritten, so the caller must test the pointer first.
  if (selection.used == 0) return nullptr;
  int32_t min_x = INT32_MAX, max_x = INT32_MIN, min_y = INT32_MAX, max_y = INT32_MIN;
  life_map_each(selection, [&](const CellEntry &cell) {
    min_x = std::min(min_x, cell.x);
    max_x = std::max(max_x, cell.x);
    min_y = std::min(min_y, cell.y);
    max_y = std::max(max_y, cell.y);
  });
  int64_t width = int64_t{max_x} - min_x + 1;
  int64_t height = int64_t{max_y} - min_y + 1;
  if (width * height > kMaxBlockCells) return nullptr;

  std::vector<std::string> lines(static_cast<size_t>(height), std::string(width, '.'));
  for (int64_t r = 0; r < height; ++r) {
    for (int64_t k = 0; k < width; ++k) {
      auto x = static_cast<int32_t>(min_x + k);
      auto y = static_cast<int32_t>(min_y + r);
      // Presence in the map is enough for the selection, since selected cells are stored with
      // value 1. Unselected cells inside the bounding box come out as '.', even when they are
      // alive.
      if (life_map_find(&selection, x, y) && life_alive(engine, x, y)) lines[r][k] = 'O';
    }
  }
  *row_count = static_cast<int>(height);
  return rows_from(lines);
}

void life_clear(LifeEngine *engine) {
  life_checkpoint(engine);
  empty_board(engine);
  engine->generation = 0;
  engine->equilibrium = 0;
  // With nothing saved, life_restart returns at once until a later life_remember.
  life_free_snapshot(&engine->generation_zero);
  engine->history_count = 1;
  engine->population_history[0] = life_population(engine);
}

int life_borders(LifeEngine *engine, int borders, int32_t cols, int32_t rows) {
  auto side_ok = [](int32_t side) { return side >= kMinChartSide && side <= kMaxChartSide; };
  // Both refusals come before the checkpoint, so a rejected call leaves the undo and redo stacks
  // untouched.
  if (!side_ok(cols) || !side_ok(rows)) return 0;
  if (!borders && life_rule_births_at_zero(life_rule(engine))) return 0;
  life_checkpoint(engine);
  CellMap live = life_live(engine);

  life_map_free(&engine->outside_cells);
  life_map_free(&engine->outside_selected);
  // These three must be set before any cell is written back: life_set decides by them whether a
  // cell goes into the window, into the outside map or, on a finite chart, nowhere.
  engine->borders = borders ? 1 : 0;
  engine->cols = cols;
  engine->rows = rows;
  engine->grid.assign(size_t(cols) * size_t(rows), 0);
  engine->selected.assign(size_t(cols) * size_t(rows), 0);
  life_map_each(live, [&](const CellEntry &cell) { life_set(engine, cell.x, cell.y, 1); });

  if (engine->borders) {
    engine->cursor_x = std::clamp(engine->cursor_x, 0, cols - 1);
    engine->cursor_y = std::clamp(engine->cursor_y, 0, rows - 1);
  }
  // Done at any generation, because life_restart copies the saved grid as it is and needs it to
  // match the new cols and rows.
  life_remember(engine);
  return 1;
}

void life_random_region(LifeEngine *engine, int32_t x0, int32_t y0, int32_t width, int32_t height,
                        double probability) {
  life_checkpoint(engine);
  empty_board(engine);
  engine->generation = 0;
  constexpr double kRandScale = 1.0 / 2147483648.0;  // rand() spans 0 .. 2^31 − 1
  for (int64_t y = y0; y < int64_t{y0} + height; ++y) {
    for (int64_t x = x0; x < int64_t{x0} + width; ++x) {
      // At 1 or more no number is drawn and the cell is alive; at 0 the comparison is strict, so
      // even a draw of 0 leaves it dead. Otherwise a number is used up for cells off the chart as
      // well, so what a cell gets from a given seed does not depend on the chart's size.
      bool alive = probability >= 1.0 || probability > std::rand() * kRandScale;
      if (in_window(engine, x, y)) {
        engine->grid[cell_index(engine, x, y)] = alive ? 1 : 0;
      } else if (engine->borders || x < INT32_MIN || x > INT32_MAX || y < INT32_MIN ||
                 y > INT32_MAX) {
        continue;
      } else {
        life_map_put(&engine->outside_cells, static_cast<int32_t>(x), static_cast<int32_t>(y),
                     alive ? 1 : 0);
      }
      engine->equilibrium = 0;
    }
  }
  // Generation is already 0 here, so this saves the new cells and restarts the log as well.
  life_remember(engine);
}

}  // namespace reference
