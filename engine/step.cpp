// One generation under a Life-like rule, on the infinite canvas or a finite chart.
#include <algorithm>

#include "bit_rows.h"
#include "engine.h"

namespace {

// Adds delta to a cell's count, inserting it with delta when absent. Same growth and probing
// as a put of the found value plus delta, in one probe.
void add_count(CellMap *counts, int32_t x, int32_t y, int32_t delta) {
  const CellEntry *entry = life_map_find(counts, x, y);
  life_map_put(counts, x, y, entry ? entry->cell_value + delta : delta);
}

// The neighbour of (x, y) at (dx, dy) on this canvas; false when it does not exist.
bool neighbour(const LifeEngine *engine, int32_t x, int32_t y, int dx, int dy, int32_t *nx,
               int32_t *ny) {
  if (!engine->borders) {
    // Coordinates wrap around the 32-bit plane rather than overflow.
    *nx = static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(dx));
    *ny = static_cast<int32_t>(static_cast<uint32_t>(y) + static_cast<uint32_t>(dy));
    return true;
  }
  int64_t px = int64_t{x} + dx;
  int64_t py = int64_t{y} + dy;
  if (engine->wrap) {
    *nx = static_cast<int32_t>((px + engine->cols) % engine->cols);
    *ny = static_cast<int32_t>((py + engine->rows) % engine->rows);
    return true;
  }
  if (px < 0 || py < 0 || px >= engine->cols || py >= engine->rows) return false;
  *nx = static_cast<int32_t>(px);
  *ny = static_cast<int32_t>(py);
  return true;
}

bool holds_live(const CellMap &map, int32_t x, int32_t y) {
  const CellEntry *entry = life_map_find(&map, x, y);
  return entry && entry->cell_value != 0;
}

void append_history(LifeEngine *engine, int32_t population) {
  if (engine->history_count == kHistoryCapacity) {
    std::move(engine->population_history.begin() + 1, engine->population_history.end(),
              engine->population_history.begin());
    engine->population_history[kHistoryCapacity - 1] = population;
    return;
  }
  engine->population_history[engine->history_count] = population;
  ++engine->history_count;
}

// The finite chart, 64 cells a word. The pre-step window stays shared with the undo entry;
// the next one is a new buffer that already knows its packed rows and count.
void chart_step(LifeEngine *engine) {
  const int32_t cols = engine->cols;
  const int32_t rows = engine->rows;
  const std::vector<uint64_t> &now = engine->grid.packed(cols);
  std::vector<uint64_t> next(now.size());
  StepRule rule{engine->survival_min, engine->survival_max, engine->birth_count};
  step_chart(now.data(), next.data(), cols, rows, engine->wrap != 0, rule);
  int32_t flag = next == now ? 1 : 0;
  int64_t count = count_bits(next.data(), next.size());
  engine->grid = CellBytes::from_packed(std::move(next), cols, rows, count);
  ++engine->generation;
  engine->equilibrium = flag;
  append_history(engine, life_population(engine));
}

// Any canvas through hash maps of live cells and neighbour counts.
void map_step(LifeEngine *engine) {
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
  if (engine->borders && engine->birth_count == 0) {
    for (int32_t y = 0; y < engine->rows; ++y) {
      for (int32_t x = 0; x < engine->cols; ++x) {
        if (!life_map_find(&counts, x, y)) life_map_put(&counts, x, y, 0);
      }
    }
  }

  CellMap next;
  life_map_each(counts, [&](const CellEntry &cell) {
    int32_t n = cell.cell_value;
    bool born = holds_live(live, cell.x, cell.y)
                    ? engine->survival_min <= n && n <= engine->survival_max
                    : n == engine->birth_count;
    if (born) life_map_put(&next, cell.x, cell.y, 1);
  });

  uint64_t before = 0;
  bool unchanged = true;
  life_map_each(live, [&](const CellEntry &cell) {
    if (!cell.cell_value) return;
    ++before;
    if (!holds_live(next, cell.x, cell.y)) unchanged = false;
  });
  uint64_t after = 0;
  life_map_each(next, [&](const CellEntry &cell) {
    if (cell.cell_value) ++after;
  });
  int32_t flag = unchanged && before == after ? 1 : 0;

  engine->grid.assign(engine->grid.size(), 0);
  life_map_free(&engine->outside_cells);
  life_map_each(next, [&](const CellEntry &cell) { life_set(engine, cell.x, cell.y, 1); });

  ++engine->generation;
  engine->equilibrium = flag;
  append_history(engine, life_population(engine));
}

}  // namespace

void life_step(LifeEngine *engine) {
  if (engine->generation == 0) life_remember(engine);
  engine->population_history[engine->history_count - 1] = life_population(engine);
  life_checkpoint(engine);
  if (engine->borders && engine->outside_cells.used == 0 &&
      engine->grid.size() == size_t(engine->cols) * size_t(engine->rows)) {
    chart_step(engine);
  } else {
    map_step(engine);
  }
}
