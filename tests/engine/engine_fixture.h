// Shared helpers for the engine tests: building boards from cell lists and reading them back.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "engine.h"

using Cell = std::pair<int32_t, int32_t>;  // (x, y)
using CellSet = std::set<Cell>;

// An engine initialised on construction and destroyed on exit; heap-held because the record
// embeds both history stacks.
class Engine {
 public:
  Engine() : e_(std::make_unique<LifeEngine>()) { life_init(e_.get()); }
  ~Engine() { life_destroy(e_.get()); }
  LifeEngine *operator->() { return e_.get(); }
  LifeEngine *get() { return e_.get(); }

 private:
  std::unique_ptr<LifeEngine> e_;
};

// Live cells of a CellMap or of the engine's tiles.
template <typename Cells>
CellSet cells_of(const Cells &map) {
  CellSet cells;
  life_map_each(map, [&](const CellEntry &entry) {
    if (entry.cell_value) cells.insert({entry.x, entry.y});
  });
  return cells;
}

inline CellSet live_cells(const LifeEngine *engine) {
  CellMap live = life_live(engine);
  return cells_of(live);
}

inline void set_cells(LifeEngine *engine, const CellSet &cells) {
  for (auto [x, y] : cells)
    life_set(engine, x, y, 1);
}

inline CellSet shifted(const CellSet &cells, int32_t dx, int32_t dy) {
  CellSet out;
  for (auto [x, y] : cells)
    out.insert({x + dx, y + dy});
  return out;
}

// Cells of text rows with the top-left character at (x0, y0).
inline CellSet pattern(std::vector<const char *> rows, int32_t x0, int32_t y0) {
  CellSet cells;
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; rows[r][c]; ++c) {
      if (rows[r][c] == 'O') cells.insert({x0 + int32_t(c), y0 + int32_t(r)});
    }
  }
  return cells;
}

inline const std::vector<const char *> kGlider = {".O.", "..O", "OOO"};
