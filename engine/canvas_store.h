// The store face: the cells of a board, whichever of the engine's two stores holds them. The
// tiles (a window of bytes with the 64 × 64 tiles beyond it, stepped one generation at a time)
// hold a chart and every small canvas; the held quadtree plane (HashLife) holds an infinite
// canvas that a jump left vast. Engine operations, documents and drawing read and write cells
// through these functions only; which store holds a board, when it changes (hold and flatten)
// and by what rule is decided in canvas_store.cpp alone.
//
// Ownership: a HashLife store belongs to the record whose `hashlife` field holds it, and only
// store_own changes that field. Planes held by the record, its history entries and generation
// zero pin their roots in a store they share; a detached board or document copy gets a store of
// its own, so each store has one owner and one thread at a time.
//
// Coordinates are 64-bit and populations a CellCount (cell_count.h), as a held plane grows past
// the signed 32-bit plane of the tiles; a cell beyond the tiles' plane is dead in them and cannot
// be set there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine.h"
#include "hashlife.h"

// Which store holds a board's cells.
enum class StoreKind { kTiles, kPlane };

// A board's cells as its store holds them, borrowed from a record or a snapshot and valid while
// those stay unchanged: the window and the tiles beyond it, or a held plane (then the window is
// all dead and the tiles empty).
struct StoreCells {
  int32_t cols = 0;
  int32_t rows = 0;
  bool chart = false;  // a finite chart: only the window's cells exist
  const CellBytes *window = nullptr;
  const CellTiles *tiles = nullptr;
  const std::shared_ptr<const PlaneRoot> *plane = nullptr;
};

// The record's cells now.
StoreCells store_cells(const LifeEngine *engine);
// The record's saved generation zero (its generation_zero entry), in the record's geometry.
StoreCells store_zero_cells(const LifeEngine *engine);

StoreKind store_kind(const StoreCells &cells);

// ---- Reading ----------------------------------------------------------------------------------

bool store_alive(const StoreCells &cells, int64_t x, int64_t y);
// True when live cells lie beyond the tiles' signed 32-bit plane, as only a held plane's can.
bool store_beyond_tiles(const StoreCells &cells);
CellCount store_population(const StoreCells &cells);
// The live cells' box; false, writing nothing, when no cell lives.
bool store_bounds(const StoreCells &cells, CellBounds *bounds);
// One byte per block of the rectangle, 1 where the block holds a live cell (see BlockRect).
std::vector<uint8_t> store_live_blocks(const StoreCells &cells, const BlockRect &rect);
// New map of every live cell (value 1); the caller owns it.
CellMap store_live(const StoreCells &cells);
// Calls fn(x, y) once for every live cell: a window's cells first, row by row, then the rest in
// an order of the store's own.
void store_each_cell(const StoreCells &cells, const std::function<void(int32_t, int32_t)> &fn);
// Calls fn(x, y) once for every live cell inside the box, at a cost that follows the box's cells
// for the tiles and the nodes meeting it for a held plane (whose cells beyond the 32-bit plane
// are reached too).
void store_each_cell_in(const StoreCells &cells, const CellBounds &box,
                        const std::function<void(int64_t, int64_t)> &fn);
// Calls fn(key, tile) for each 64 × 64 tile holding a live cell (keys as CellTiles keys them),
// in an order of the store's own; the tile is valid during the call only.
void store_each_tile(const StoreCells &cells,
                     const std::function<void(uint64_t, const CellTile &)> &fn);
// The cells as a plane of the given store (of the cells' rule): a held plane's own root when the
// store is its own, otherwise nodes made in it. A chart's window is taken as it lies.
HashLife::Node store_plane_in(const StoreCells &cells, HashLife *store);
// The record's cells as a plane: its held plane itself, or its tiles made a plane of a new store
// under its rule, which the caller then owns.
std::shared_ptr<const PlaneRoot> store_as_plane(const LifeEngine *engine);
// The store the cells' held plane lives in, or for tiles otherwise()'s (called only then).
HashLife *store_plane_store(const StoreCells &cells, const std::function<HashLife *()> &otherwise);

// ---- Writing ----------------------------------------------------------------------------------

// Writes one cell; false, writing nothing, when the cell does not exist (off a finite chart or
// off the plane).
bool store_set(LifeEngine *engine, int64_t x, int64_t y, bool alive);
// Sets every listed cell alive as store_set would, with one sort for the whole list.
void store_set_alive(LifeEngine *engine, const std::vector<std::pair<int32_t, int32_t>> &cells);
// Every cell dead, in the tiles, with the window kept at its size.
void store_clear(LifeEngine *engine);
// Frees every store of the record, the step's and the jumps' caches included.
void store_release(LifeEngine *engine);
// The cells in a new geometry, as a finite chart (which keeps only the cells inside it) or an
// infinite canvas with that window (which keeps them all; a held plane stays held).
void store_reshape(LifeEngine *engine, bool chart, int32_t cols, int32_t rows);

// ---- Which store holds the canvas -------------------------------------------------------------

// The infinite canvas holds exactly the plane's cells, as that plane; the plane's store becomes
// the record's own (store_own). Charts and a null plane are left alone.
void store_hold(LifeEngine *engine, std::shared_ptr<const PlaneRoot> plane);
// The canvas takes the plane's cells as tiles when those take at most budget bytes, otherwise
// holds the plane itself; either way the plane's store becomes the record's own.
void store_take_plane(LifeEngine *engine, std::shared_ptr<const PlaneRoot> plane, uint64_t budget);
// A held plane turned back into tiles when they would take at most budget bytes; true when the
// record holds tiles afterwards. The cells, generation and equilibrium are unchanged.
bool store_flatten(LifeEngine *engine, uint64_t budget);
// The switch's rule: a held plane small enough to be edited and stepped faster as tiles is
// flattened. True when the record holds tiles afterwards.
bool store_flatten_if_small(LifeEngine *engine);
// Makes the store the record's own for its advances (a null store changes nothing). A store it
// replaces lives on only in history entries, which need its nodes, not its memoised results,
// so it is trimmed.
void store_own(LifeEngine *engine, std::shared_ptr<HashLife> store);

// ---- Advancing --------------------------------------------------------------------------------

// The store an advance by generations uses when the control asks for none, from what is cheap
// to know: how far the advance goes, whether the cells are a held plane, whether the tiles have
// been stepping them, and whether they repeat (a soup does not). The window's advances
// (kWindow) and tessaloom-run's (kRunner) share the rule; the runner asks again during a long
// run, so it is answered for the first stretch of a soup it has not stepped yet.
enum class StoreChooser { kWindow, kRunner };
AdvanceStore store_choose(const LifeEngine *board, uint64_t generations, StoreChooser chooser);

// Advances the board's cells and generation and sets equilibrium in whichever store suits, as
// life_advance_board does; cancelled or over budget the board is left as it was.
AdvanceResult store_advance(LifeEngine *board, uint64_t generations, const AdvanceControl &control);
// For life_step and life_run: a held plane too vast for tiles is stepped on the tree, the whole
// operation done, *result saying how it ended (the plane as it was when not done), and true
// returned; otherwise (a smaller plane is flattened first) false, and the caller steps the tiles.
bool store_step_held(LifeEngine *engine, AdvanceResult *result);
bool store_run_held(LifeEngine *engine, uint64_t generations, AdvanceResult *result);

// ---- Copying ----------------------------------------------------------------------------------

// The record's cells, and its generation zero when with_zero, copied into a board with buffers
// and a store of its own, so that another thread may own it; a plane shared by both sets stays
// one plane in the copy. The board's geometry must be the record's.
void store_detach(const LifeEngine *engine, LifeEngine *board, bool with_zero);
// True when store_detach copies the store itself (a held plane's nodes, at a cost that follows
// them) rather than sharing its immutable tiles and copying only the window.
bool store_detach_is_deep(const StoreCells &cells);
// On one thread: the board shares the record's cells and the step's tiles, and takes the
// record's store for the advance; store_take_back returns the store when the advance fails.
void store_lend(LifeEngine *engine, LifeEngine *board);
void store_take_back(LifeEngine *engine, LifeEngine *board);
// A held plane's distinct nodes, children before parents and the root last, outside any store:
// made on the thread that owns the plane's store, then taken into another store by whichever
// thread owns that one, with no lookups but that store's own.
struct PlaneList {
  static constexpr uint32_t kLeaf = ~0u;
  // A leaf: its 64 cells in child[0] (low half) and child[1], kLeaf in child[2] and child[3];
  // otherwise the four children as positions earlier in the list.
  struct Entry {
    uint32_t child[4];
  };
  std::vector<Entry> entries;
  uint64_t budget = 0;  // the budget of the store the plane came from
};
// On the thread that owns a detached board: its held plane, when the board's own store holds
// it, becomes a PlaneList (board->adoptable), and that store goes with everything the advance
// memoised, so that store_adopt's part is cheap. Anything else is left as it is.
void store_ready_to_adopt(LifeEngine *board);
// Takes an advanced board's cells and store into the record; the board's cells are left empty.
// With join, a held plane of a board's store of its own (a detached board's) joins the record's
// own store instead, and the board's store goes; a board made ready (store_ready_to_adopt)
// always joins.
void store_adopt(LifeEngine *engine, LifeEngine *board, bool join);
// Keeps the record's store and reserved bytes held elsewhere (the background writer's copy)
// within the store's budget: its memoised results are forgotten, then its oldest undo entries
// dropped while it is still over. Returns the message that says so when entries were dropped,
// else empty.
std::string store_fit_budget(LifeEngine *engine, uint64_t reserved = 0);
// The record's one memory budget becomes budget (its store's, when it has one).
void store_set_budget(LifeEngine *engine, uint64_t budget);
// Bytes a copy of the record's held planes (cells and generation zero) would take in a store of
// its own, counted by their distinct nodes; 0 when it holds none.
uint64_t store_copy_bytes(const LifeEngine *engine);

// What a board's cells are, by the stamps of their buffers and the identity of a held plane:
// equal stamps, equal cells (unequal ones may still be equal cells).
struct StoreStamp {
  uint64_t window = 0;
  uint64_t tiles = 0;
  std::weak_ptr<const PlaneRoot> plane;
  bool operator==(const StoreStamp &other) const {
    return window == other.window && tiles == other.tiles && !plane.owner_before(other.plane) &&
           !other.plane.owner_before(plane);
  }
};
StoreStamp store_stamp(const StoreCells &cells);
// History entries share the record's buffers and planes, in the record's own store; nothing is
// copied. store_keep: the entry keeps the record's cells (as generation zero keeps them).
void store_keep(const LifeEngine *engine, EngineSnapshot *entry);
// An undo entry keeps the record's cells, and as its generation zero the record's saved one
// (saved_zero) or again its cells.
void store_snapshot(const LifeEngine *engine, bool saved_zero, EngineSnapshot *entry);
// The record takes the entry's cells and generation zero, leaving them empty in the entry.
void store_restore(LifeEngine *engine, EngineSnapshot *entry);
// The record's cells become its saved generation zero's.
void store_restart(LifeEngine *engine);
