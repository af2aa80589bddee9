// The two implementations of the store face, one set of functions each: the tiles (the window
// and the tiles beyond it) and the held quadtree plane. Internal to the engine: only
// canvas_store.cpp calls them, after deciding which store holds the cells.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "canvas_store.h"

// The message of an advance stopped by its memory budget.
std::string store_budget_message(uint64_t budget);

namespace tile_store {

bool alive(const StoreCells &cells, int64_t x, int64_t y);
CellCount population(const StoreCells &cells);
bool bounds(const StoreCells &cells, CellBounds *bounds);                          // blocks.cpp
std::vector<uint8_t> live_blocks(const StoreCells &cells, const BlockRect &rect);  // blocks.cpp
void each_cell(const StoreCells &cells, const std::function<void(int32_t, int32_t)> &fn);
// Every live cell, the window's included, as tiles sorted by key.
std::vector<CellTiles::Slot> plane_tiles(const StoreCells &cells);

// False when the cell does not exist (off a chart or off the plane).
bool set(LifeEngine *engine, int64_t x, int64_t y, bool alive);
void set_alive(LifeEngine *engine, const std::vector<std::pair<int32_t, int32_t>> &cells);
// The infinite canvas's window and tiles take exactly the plane's cells; false, changing
// nothing, when the tiles would take more than budget bytes.
bool take(LifeEngine *engine, HashLife *store, HashLife::Node root, uint64_t budget);
// One generation at a time (the chart's own step or the plane's tiles).
AdvanceResult advance(LifeEngine *board, uint64_t generations, const AdvanceControl &control,
                      uint64_t budget);
// The tile step's working tiles stand for the board's cells: the last advance stepped them.
// Then activity, when given, counts the tiles and those that changed in the last generation
// other than by going back to their cells of two generations ago.
struct TileActivity {
  size_t tiles = 0, moving = 0;
};
bool stepping(const LifeEngine *board, TileActivity *activity = nullptr);  // step.cpp

}  // namespace tile_store

namespace plane_store {

bool alive(const PlaneRoot &plane, int64_t x, int64_t y);
CellCount population(const PlaneRoot &plane);
bool bounds(const PlaneRoot &plane, CellBounds *bounds);                          // blocks.cpp
std::vector<uint8_t> live_blocks(const PlaneRoot &plane, const BlockRect &rect);  // blocks.cpp
void each_tile(const PlaneRoot &plane, const std::function<void(uint64_t, const CellTile &)> &fn);
void each_cell_in(const PlaneRoot &plane, const CellBounds &box,
                  const std::function<void(int64_t, int64_t)> &fn);  // blocks.cpp
HashLife::Node plane_in(const PlaneRoot &plane, HashLife *store);

// Path copies of the record's held plane, the rest shared with history.
bool set(LifeEngine *engine, int64_t x, int64_t y, bool alive);
void set_alive(LifeEngine *engine, const std::vector<std::pair<int32_t, int32_t>> &cells);
// Advances the infinite canvas in the record's own store (its held plane, or its tiles made a
// plane first), leaving the result held.
AdvanceResult advance(LifeEngine *board, const RuleTable &rule, uint64_t generations,
                      const AdvanceControl &control, uint64_t budget);

}  // namespace plane_store
