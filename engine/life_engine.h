// The automaton record LifeEngine and its operations: the board, reading it at a scale, pattern
// rows, the generation step and cell editing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "advance_result.h"
#include "cell_count.h"
#include "cells.h"
#include "generation_bound.h"
#include "history.h"
#include "rule.h"

inline constexpr int kNameCapacity = 256;  // canvas name: at most 255 bytes plus the NUL
inline constexpr int kMinChartSide = 5;    // sides a chart may be resized to
inline constexpr int kMaxChartSide = 512;
inline constexpr int kDefaultCols = 160;  // the dense window of a fresh infinite canvas
inline constexpr int kDefaultRows = 100;
inline constexpr int64_t kMaxBlockCells = int64_t{kMaxChartSide} * kMaxChartSide;
inline constexpr char kDefaultName[] = "Default";
inline constexpr double kDefaultSpeed = 2.0;   // generations per second
inline constexpr int kDefaultSurvivalMin = 2;  // the classic rule: survive with 2 or 3,
inline constexpr int kDefaultSurvivalMax = 3;
inline constexpr int kDefaultBirthCount = 3;  // born with exactly 3
inline constexpr int kMaxNeighbours = 8;

// The working tiles of the last infinite-canvas step, kept while the board is untouched.
struct StepPlane;
// The quadtree store of the infinite canvas's jumps, with its memoised results.
class HashLife;
// A held plane's nodes listed outside any store, for a record to take in (canvas_store.h).
struct PlaneList;

// What a pattern file says about itself besides its name: who made it and its comment lines,
// in the file's order. Kept with the canvas and written back with it; not part of its history.
struct PatternNotes {
  std::string author;
  std::vector<std::string> comments;
  bool empty() const { return author.empty() && comments.empty(); }
  bool operator==(const PatternNotes &) const = default;
};

// The automaton record. Large (two full history stacks by value), move-only; the application
// keeps one in static storage. Every field starts zero; life_init sets the defaults.
struct LifeEngine {
  int32_t cols = 0;
  int32_t rows = 0;
  int32_t wrap = 0;
  int32_t borders = 0;
  int32_t survival_min = 0;
  int32_t survival_max = 0;
  int32_t birth_count = 0;
  // The rule when the three classic fields hold kNoClassicRule; see life_rule.
  LifeRule rule;
  int32_t equilibrium = 0;
  double speed = 0.0;  // generations per second; +infinity: as fast as possible
  uint64_t generation = 0;
  CellBytes grid;            // cols × rows, row-major, 1 alive
  CellBytes selected;        // cols × rows, row-major, 1 selected
  CellTiles outside_cells;   // infinite canvas: live cells beyond the window
  CellMap outside_selected;  // infinite canvas: selected cells beyond the window
  // Infinite canvas: selected cells beyond the signed 32-bit plane, which only a held plane's
  // cells reach.
  std::set<std::pair<int64_t, int64_t>> far_selected;
  int64_t cursor_x = 0;
  int64_t cursor_y = 0;
  char name[kNameCapacity] = {};
  std::shared_ptr<const PatternNotes> notes;  // null when the canvas has none; never changed
                                              // in place, so copies may share it
  SnapshotStack undo_stack;                   // index 0 oldest
  SnapshotStack redo_stack;
  EngineSnapshot generation_zero;  // only grid, outside_cells and plane are used
  int32_t undo_count = 0;
  int32_t redo_count = 0;
  PopulationHistory population_history;
  int32_t history_count = 0;
  std::shared_ptr<StepPlane> step_plane;  // the step's own cache; nothing else reads it
  // The jumps' own nodes, owned by this record alone and changed only through store_own
  // (canvas_store.h); planes of its history entries may pin roots in it.
  std::shared_ptr<HashLife> hashlife;
  // Infinite canvas only, when set: the live cells are exactly the plane's, grid holds
  // cols × rows dead bytes and outside_cells is empty. A HashLife advance leaves its result
  // here instead of converting it to tiles, which a vast result could not even be held as.
  std::shared_ptr<const PlaneRoot> plane;
  // A detached board's advanced plane made ready on its worker (life_ready_to_adopt) in place
  // of plane and its store, for life_adopt alone.
  std::shared_ptr<const PlaneList> adoptable;
  // The log the snapshots' histories share (see PopulationRecord), which ends with the
  // history's entries before the current one while population_history is at history_log_version
  // and history_count at history_log_count; only the history code reads it.
  mutable std::shared_ptr<std::vector<HistoryPoint>> history_log;
  mutable uint64_t history_log_version = 0;
  mutable int32_t history_log_count = 0;

  LifeEngine() = default;
  LifeEngine(LifeEngine &&) noexcept = default;
  LifeEngine &operator=(LifeEngine &&) noexcept = default;
  LifeEngine(const LifeEngine &) = delete;
  LifeEngine &operator=(const LifeEngine &) = delete;
};

// ---- Board --------------------------------------------------------------------------------

// Zeroes the record, then sets the defaults: empty infinite 160 × 100 canvas named "Default".
void life_init(LifeEngine *engine);
// Releases every buffer, map and history entry; life_init must run again before further use.
void life_destroy(LifeEngine *engine);
// Writes one cell; writes off a finite chart are ignored. Any store clears equilibrium. A live
// cell beyond the signed 32-bit plane makes the infinite canvas a held plane.
void life_set(LifeEngine *engine, int64_t x, int64_t y, int alive);
// Sets every listed cell alive as life_set would, in any order and with repeats, at a cost that
// grows with the number of cells only (one sort), not with the cells times the occupied tiles.
void life_set_alive(LifeEngine *engine, const std::vector<std::pair<int32_t, int32_t>> &cells);
// 1 when the cell is alive; cells off a finite chart are dead.
int life_alive(const LifeEngine *engine, int64_t x, int64_t y);
// New map of every live cell (value 1); the caller owns it. A vast plane makes a vast map:
// check life_is_vast or the population first.
CellMap life_live(const LifeEngine *engine);
// New map of every selected cell of the 32-bit plane (value 1); the caller owns it.
CellMap life_selection(const LifeEngine *engine);
// Number of live cells, saturated at 2^64 - 1.
uint64_t life_population(const LifeEngine *engine);
// Number of live cells, exactly: a plane beyond the tiles' may hold more than 2^64.
CellCount life_exact_population(const LifeEngine *engine);
// True when the cells are held as a quadtree plane (LifeEngine::plane) rather than as window
// and tiles; every operation works either way, but life_live of a vast plane is huge. The store
// face (canvas_store.h) reads and writes cells whichever store holds them.
bool life_is_vast(const LifeEngine *engine);
// True when the infinite canvas's cells reach beyond the signed 32-bit plane (a held plane's).
bool life_beyond_32_bits(const LifeEngine *engine);
// Turns a held plane back into window and tiles when those would take at most budget bytes;
// true when the engine holds tiles afterwards (also when it already did). The cells, the
// generation and equilibrium are unchanged either way.
bool life_flatten(LifeEngine *engine, uint64_t budget);
// Makes the infinite canvas hold exactly the plane's cells, as a plane (its store becomes the
// engine's store for advances). Not an undo entry; the caller checkpoints first when needed.
void life_set_vast(LifeEngine *engine, std::shared_ptr<const PlaneRoot> plane);

// ---- Reading the board at a scale -----------------------------------------------------------

// A rectangle of cols × rows blocks of 2^shift × 2^shift cells (shift 0 to 32), the first at
// block (x0, y0); block (bx, by) covers the cells from (bx · 2^shift, by · 2^shift) on.
struct BlockRect {
  int64_t x0 = 0;
  int64_t y0 = 0;
  int32_t cols = 0;
  int32_t rows = 0;
  int shift = 0;
};
// One byte per block of the rectangle, row-major, 1 where the block holds a live cell; the
// caller owns it. The cost follows what lies inside the rectangle, not the whole board.
std::vector<uint8_t> life_live_blocks(const LifeEngine *engine, const BlockRect &rect);
// The same for the selected cells.
std::vector<uint8_t> life_selected_blocks(const LifeEngine *engine, const BlockRect &rect);
// The smallest box holding every live cell, both corners included. A held plane reaches the
// signed 64-bit plane, whose sides (max - min + 1) can pass 2^63: take them in 128 bits.
struct CellBounds {
  int64_t min_x, min_y, max_x, max_y;
};
// Writes the live cells' box and returns true; false, writing nothing, when no cell lives.
bool life_live_bounds(const LifeEngine *engine, CellBounds *bounds);
// Calls fn(x, y) for every live cell inside the box (corners included), in an order of the
// store's own, at a cost that follows the cells and the nodes the box meets; a held plane's
// cells beyond the 32-bit plane are reached too.
void life_each_live_in(const LifeEngine *engine, const CellBounds &box,
                       const std::function<void(int64_t, int64_t)> &fn);

// ---- Pattern rows --------------------------------------------------------------------------
// A block of cells as NUL-terminated text rows, top row first, 'O' alive and '.' dead, with a
// null entry after the last row.

// Frees each row up to the first null entry, then the array; null is accepted.
void rows_destroy(char **rows);
struct RowsDeleter {
  void operator()(char **rows) const { rows_destroy(rows); }
};
using PatternRows = std::unique_ptr<char *[], RowsDeleter>;
// Owned, null-terminated copy of the given rows.
PatternRows rows_from(const std::vector<std::string> &lines);

// ---- Generation step -------------------------------------------------------------------

// Advances one generation: pushes the pre-step state for undo, saves generation zero when
// leaving it, sets equilibrium and appends to the population history. Nothing at kMaxGeneration.
// A held plane that outgrows the memory budget or the 64-bit plane is left as it was, and the
// result says why.
AdvanceResult life_step(LifeEngine *engine);
// Batch runs: life_step's step repeated, a still board skipping ahead; no undo, history restarted.
// Nothing when the run would pass kMaxGeneration; a held plane fails as life_step's does.
AdvanceResult life_run(LifeEngine *engine, uint64_t generations);

// ---- Cell editing --------------------------------------------------------------------------

void life_select(LifeEngine *engine, int64_t x, int64_t y);
void life_unselect(LifeEngine *engine);
// Whether the cell is selected.
bool life_is_selected(const LifeEngine *engine, int64_t x, int64_t y);
// Calls fn(x, y) once for every selected cell, those beyond the 32-bit plane included.
void life_each_selected(const LifeEngine *engine, const std::function<void(int64_t, int64_t)> &fn);
// The selected cells' count and box; false, writing nothing to the box, when none is selected.
bool life_selection_bounds(const LifeEngine *engine, int64_t *count, CellBounds *bounds);
// Stamps rows centred on (cx, cy); with overwrite off only 'O' cells are written. Cells that
// would leave the 64-bit plane are dropped.
void life_stamp(LifeEngine *engine, const char *const *rows, int row_count, int64_t cx, int64_t cy,
                bool overwrite);
// The selected block as rows (owned by the caller) with its height in *row_count; null for
// an empty selection or a bounding box of more than 512 × 512 cells.
PatternRows life_copy_selection(const LifeEngine *engine, int *row_count);
void life_clear(LifeEngine *engine);

// The quarter turns and mirror images of a block, on screen (y grows downwards).
enum class LifeTransform { kClockwise, kAnticlockwise, kFlipLeftRight, kFlipTopBottom };
// Turns or mirrors the selected cells within their bounding box, which keeps its centre (a turn
// of an odd-sided difference rounds so that a clockwise turn followed by an anticlockwise one
// lands where it began); the selection goes with them. The cells are carried dead or alive,
// overwriting what lies where they land; cells carried off a chart or off the 64-bit plane are
// lost. One undo entry. False, changing nothing, when nothing is selected.
bool life_transform_selection(LifeEngine *engine, LifeTransform transform);
// Moves the selected cells and the selection by (dx, dy) in the same way, as one undo entry.
// False, changing nothing, when nothing is selected or the move is (0, 0).
bool life_move_selection(LifeEngine *engine, int64_t dx, int64_t dy);
// The rows of a block turned or mirrored (owned by the caller), 'O' alive and '.' dead, with
// their number in *out_count; rows of unequal length count as padded with dead cells. Null for
// no rows.
PatternRows life_transform_rows(const char *const *rows, int row_count, LifeTransform transform,
                                int *out_count);
// Finite cols × rows chart (borders 1) or infinite canvas with that window (borders 0).
// Returns 1 when done, 0 when refused (size outside 5..512, or infinite with birth at zero).
int life_borders(LifeEngine *engine, int borders, int32_t cols, int32_t rows);
// Clears the board and fills the region at random with the given probability (0..1). Live cells
// beyond the signed 32-bit plane are written one by one (the canvas becomes a held plane): keep
// such a region small. Cells beyond the 64-bit plane are left out.
void life_random_region(LifeEngine *engine, int64_t x0, int64_t y0, int32_t width, int32_t height,
                        double probability);
