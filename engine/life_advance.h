// Advancing many generations at once, on the main thread or on a detached board of a worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "life_engine.h"

// ---- Advancing many generations -----------------------------------------------------------

// How an advance stores the plane while it runs: tiles stepped one generation at a time, or
// the HashLife quadtree. Charts, and rules with birth at zero, always step their cells.
enum class AdvanceStore { kAuto, kTiles, kHashLife };

// What an advance is told while it runs and how it reports progress. Read on the thread that
// advances; only *cancel may be written by another thread meanwhile.
struct AdvanceControl {
  AdvanceStore store = AdvanceStore::kAuto;
  const std::atomic<bool> *cancel = nullptr;  // when it becomes true the advance stops
  // Called on the advancing thread every so often with the generations done so far.
  std::function<void(uint64_t done, uint64_t total)> progress;
  // Bytes the advance may take: the tiles of a tile advance, the store's nodes of a HashLife
  // one (whose result stays a plane, however many cells it holds); 0: the default.
  uint64_t memory_budget = 0;
};

// The default memory budget: a quarter of the physical memory, at most 4 GB.
uint64_t life_default_memory_budget();
// "Stopped: the pattern outgrew the memory budget of N MB." for a budget of bytes.
std::string life_budget_message(uint64_t budget);

// Advances by the given number of generations as one undo entry: the pre-advance state is
// pushed, generation zero saved when leaving it, one population appended to the history, and
// equilibrium set when the last generation left the cells unchanged. Cancelled or over budget,
// it leaves the engine exactly as it was and says why. Main thread, like every other operation.
// A HashLife advance leaves the cells as a held plane (life_is_vast) in the engine's own store,
// so the next advance reuses what this one memoised.
AdvanceResult life_advance(LifeEngine *engine, uint64_t generations,
                           const AdvanceControl &control = {});

// A new record holding only the board (geometry, wrap, rule, generation, cells, population
// history) in buffers of its own, so that another thread may advance it while the engine goes
// on; no stacks, no selection, no generation zero. A held plane is copied into a store of the
// board's own (its memoised results stay behind). Owned by the caller; made on the main thread.
std::unique_ptr<LifeEngine> life_detach(const LifeEngine *engine);
// Advances a detached board in place, on any one thread, without undo entries or history;
// cancelled or over budget the board is left as it was.
AdvanceResult life_advance_board(LifeEngine *board, uint64_t generations,
                                 const AdvanceControl &control = {});
// On the main thread: takes an advanced detached board's cells (a held plane with its store),
// generation and equilibrium into the engine as one undo entry, as life_advance would have; the
// board is left empty.
// The engine's canvas must not have changed since the board was detached. A held plane joins the
// engine's own store (at the cost of making its nodes there when life_ready_to_adopt listed
// them, else of copying them); when that store then passes its memory budget its memoised results
// are forgotten and then its oldest undo entries dropped, and the message saying so is returned
// (else an empty one).
std::string life_adopt(LifeEngine *engine, LifeEngine *board);
// On the main thread, before life_detach: the bytes the detached board's advance may take on a
// worker within the record's one memory budget (0: the default), which its store (current
// plane, undo and redo entries, generation zero, memoised results; its blocks counted whole)
// and reserved bytes held elsewhere (the background writer's copy) share. When the store's nodes
// and those bytes take more than half of it, the store's memoised results are forgotten, then
// its oldest undo entries dropped while still over, and *note (when given) gets the message
// that says so. At least a sixteenth of the budget is left.
uint64_t life_worker_budget(LifeEngine *engine, uint64_t budget, uint64_t reserved,
                            std::string *note);
// On the worker, after a successful life_advance_board: readies the board for life_adopt, so
// that the main thread's part is only to make the result's nodes in the engine's store; the
// board's own store, with all the advance memoised, is freed here.
void life_ready_to_adopt(LifeEngine *board);
