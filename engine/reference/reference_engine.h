// The engine as it first stood, kept as the oracle for the fast engine: same operations, same
// record layout with byte grids and hash-map cells, history entries that clone the board.
// Only the tests and the benchmarks link it.
#pragma once

#include "engine.h"

namespace reference {

// One saved board state, owning its buffers. Move-only. An empty grid means "nothing saved"
// (used by the engine's generation_zero record).
struct EngineSnapshot {
  std::vector<uint8_t> grid;
  std::vector<uint8_t> generation_zero_grid;
  uint64_t generation = 0;
  CellMap outside_cells;
  CellMap generation_zero_outside;
  int32_t cols = 0;
  int32_t rows = 0;
  int32_t borders = 0;
  int32_t survival_min = 0;
  int32_t survival_max = 0;
  int32_t birth_count = 0;
  LifeRule rule;
  std::vector<int32_t> population_history;
  int32_t history_count = 0;

  EngineSnapshot() = default;
  EngineSnapshot(EngineSnapshot &&) noexcept = default;
  EngineSnapshot &operator=(EngineSnapshot &&) noexcept = default;
  EngineSnapshot(const EngineSnapshot &) = delete;
  EngineSnapshot &operator=(const EngineSnapshot &) = delete;
};

using SnapshotStack = std::array<EngineSnapshot, kUndoDepth>;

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
  LifeRule rule;  // the rule when the classic fields hold kNoClassicRule
  int32_t equilibrium = 0;
  double speed = 0.0;  // generations per second
  uint64_t generation = 0;
  std::vector<uint8_t> grid;      // cols × rows, row-major, 1 alive
  std::vector<uint8_t> selected;  // cols × rows, row-major, 1 selected
  CellMap outside_cells;          // infinite canvas: cells beyond the window, 1 alive / 0 dead
  CellMap outside_selected;       // infinite canvas: selected cells beyond the window
  int32_t cursor_x = 0;
  int32_t cursor_y = 0;
  char name[kNameCapacity] = {};
  SnapshotStack undo_stack;  // index 0 oldest
  SnapshotStack redo_stack;
  EngineSnapshot generation_zero;  // only grid and outside_cells are used
  int32_t undo_count = 0;
  int32_t redo_count = 0;
  std::array<int32_t, kHistoryCapacity> population_history = {};
  int32_t history_count = 0;

  LifeEngine() = default;
  LifeEngine(LifeEngine &&) noexcept = default;
  LifeEngine &operator=(LifeEngine &&) noexcept = default;
  LifeEngine(const LifeEngine &) = delete;
  LifeEngine &operator=(const LifeEngine &) = delete;
};

inline bool in_window(const LifeEngine *engine, int64_t x, int64_t y) {
  return x >= 0 && y >= 0 && x < engine->cols && y < engine->rows;
}

inline size_t cell_index(const LifeEngine *engine, int64_t x, int64_t y) {
  return static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(engine->cols);
}

// ---- Board --------------------------------------------------------------------------------

// Zeroes the record, then sets the defaults: empty infinite 160 × 100 canvas named "Default".
void life_init(LifeEngine *engine);
// Releases every buffer, map and history entry; life_init must run again before further use.
void life_destroy(LifeEngine *engine);
// Writes one cell; writes off a finite chart are ignored. Any store clears equilibrium.
void life_set(LifeEngine *engine, int32_t x, int32_t y, int alive);
// 1 when the cell is alive; cells off a finite chart are dead.
int life_alive(const LifeEngine *engine, int32_t x, int32_t y);
// New map of every live cell (value 1); the caller owns it.
CellMap life_live(const LifeEngine *engine);
// New map of every selected cell (value 1); the caller owns it.
CellMap life_selection(const LifeEngine *engine);
// Number of live cells.
int32_t life_population(const LifeEngine *engine);

// ---- Generation step -------------------------------------------------------------------

// Advances one generation: pushes the pre-step state for undo, saves generation zero when
// leaving it, sets equilibrium and appends to the population history. Cannot fail.
void life_step(LifeEngine *engine);
// The rule the record runs, and making a rule its own, as for the fast engine.
LifeRule life_rule(const LifeEngine *engine);
void life_set_rule(LifeEngine *engine, const LifeRule &rule);

// ---- Edit history --------------------------------------------------------------------------

// New snapshot of the engine's board state; the result owns its buffers.
EngineSnapshot life_snapshot(const LifeEngine *engine);
// Frees the snapshot's buffers and zeroes every field.
void life_free_snapshot(EngineSnapshot *snapshot);
// Appends to a stack of kUndoDepth entries; a full stack drops its oldest entry.
void life_push(EngineSnapshot *stack, int32_t *count, EngineSnapshot snapshot);
// Empties the redo stack, then pushes the current state on the undo stack.
void life_checkpoint(LifeEngine *engine);
// Saves the current cells as generation zero (and restarts the history at generation 0).
void life_remember(LifeEngine *engine);
// Makes the snapshot the engine's state; clears the selection and equilibrium.
void life_restore(LifeEngine *engine, EngineSnapshot snapshot);
void life_undo(LifeEngine *engine);
void life_redo(LifeEngine *engine);
// Back to the newest undo entry of an earlier generation; newer entries are discarded.
void life_back(LifeEngine *engine);
// Reset Gen 0: the saved generation-zero cells at generation 0, as one undoable edit.
void life_restart(LifeEngine *engine);

// ---- Cell editing --------------------------------------------------------------------------

void life_select(LifeEngine *engine, int32_t x, int32_t y);
void life_unselect(LifeEngine *engine);
// Stamps rows centred on (cx, cy); with overwrite off only 'O' cells are written.
void life_stamp(LifeEngine *engine, const char *const *rows, int row_count, int32_t cx, int32_t cy,
                bool overwrite);
// The selected block as rows (owned by the caller) with its height in *row_count; null for
// an empty selection or a bounding box of more than 512 × 512 cells.
PatternRows life_copy_selection(const LifeEngine *engine, int *row_count);
void life_clear(LifeEngine *engine);
// Finite cols × rows chart (borders 1) or infinite canvas with that window (borders 0).
// Returns 1 when done, 0 when refused (size outside 5..512, or infinite with birth at zero).
int life_borders(LifeEngine *engine, int borders, int32_t cols, int32_t rows);
// Clears the board and fills the region at random with the given probability (0..1).
void life_random_region(LifeEngine *engine, int32_t x0, int32_t y0, int32_t width, int32_t height,
                        double probability);

}  // namespace reference
