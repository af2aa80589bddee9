// The store face: which store holds a board's cells, the one rule that switches between them,
// and the dispatch of every cell operation to the tiles (tile_store.cpp) or the held plane
// (vast.cpp).
#include "canvas_store.h"

#include <algorithm>
#include <bit>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine.h"
#include "hashlife.h"
#include "rule.h"
#include "store_kinds.h"

namespace {

// A held plane is edited and stepped as tiles while it has at most so many live cells and its
// tiles take at most so many bytes; beyond, the tree is edited and advanced itself.
constexpr uint64_t kFlattenCells = uint64_t{1} << 22;
constexpr uint64_t kFlattenBytes = uint64_t{256} << 20;

// Fewer generations than this are stepped: building the quadtree would cost more.
constexpr uint64_t kHashLifeFrom = 64;
// A pattern whose 8 × 8 blocks are all different but a few (a random soup: engineered
// patterns repeat at least one block in twenty) gives HashLife nothing to reuse: while it
// settles the tile step, whose resting tiles cost nothing, is 5 to 10 times faster over advances
// up to this long; longer ones jump, unless the runner asks, which asks again every few
// thousand generations and so steps the soup first.
constexpr uint64_t kSoupUpTo = uint64_t{1} << 16;
// Once the tiles are stepping a board, an advance goes on with them unless what they would do
// outweighs what HashLife must first learn: the generations times the tiles still moving
// against so many generations of one moving tile for each tile to learn (measured on soups
// settling: from 1000 × 1000 cells a thousand generations on, both stores about equal over
// 65,536 generations; three thousand on, tiles 3.5 times faster over 4,000 generations and
// HashLife 3 times faster over 65,536). While most tiles move, a board may still be a soup
// settling, which HashLife learns slowest: it jumps only beyond kSoupUpTo then.
constexpr uint64_t kLearningPerTile = 4096;
// Below this many occupied blocks either store is quick, and HashLife then keeps its tree.
constexpr size_t kChaoticFrom = 256;

const PlaneRoot *held(const StoreCells &cells) {
  return cells.plane ? cells.plane->get() : nullptr;
}

// True when nearly all of the tiles' occupied 8 × 8 blocks are unlike any other.
bool chaotic(const LifeEngine *board) {
  const std::vector<CellTiles::Slot> tiles = tile_store::plane_tiles(store_cells(board));
  if (tiles.size() * 64 < kChaoticFrom) return false;
  std::unordered_set<uint64_t> distinct;
  distinct.reserve(tiles.size() * 64);
  size_t occupied = 0;
  for (const CellTiles::Slot &slot : tiles) {
    for (int by = 0; by < 8; ++by) {
      for (int bx = 0; bx < 8; ++bx) {
        uint64_t block = 0;
        for (int r = 0; r < 8; ++r)
          block |= (slot.tile->rows[8 * by + r] >> (8 * bx) & 0xFF) << (8 * r);
        if (!block) continue;
        ++occupied;
        distinct.insert(block);
      }
    }
  }
  return occupied >= kChaoticFrom && distinct.size() * 20 > occupied * 19;
}

bool tree_rule(const LifeEngine *board) {
  return !board->borders && !life_rule_births_at_zero(life_rule(board));
}

// The tiles' plane has signed 32-bit edges that its step would join, the canvas none. A pattern
// grows by at most one cell a generation, and the tile step reads the tiles beside each live
// one: cells within so many generations plus two tiles of an edge are advanced on the tree.
constexpr int64_t kTileCells = int64_t{1} << kTileShift;
constexpr int64_t kTileEdgeMargin = 2 * kTileCells;
// A held plane is not flattened while its cells are within this of an edge, so that a pattern
// crossing it is not made tiles and a plane again at every step.
constexpr int64_t kHeldNearEdge = int64_t{1} << 12;

bool near_edge(int64_t lo, int64_t hi, int64_t margin) {
  return lo - margin < INT32_MIN || hi + margin > INT32_MAX;
}

// True when the tiles of an infinite canvas of a tree rule could reach an edge of their plane
// within the generations. Only the tiles' keys are read, the window lying far from the edges.
bool tiles_reach_edge(const LifeEngine *board, uint64_t generations) {
  if (board->plane || !tree_rule(board)) return false;
  const int64_t margin =
      int64_t(std::min<uint64_t>(generations, uint64_t{1} << 33)) + kTileEdgeMargin;
  for (const CellTiles::Slot &slot : board->outside_cells.slots()) {
    const int64_t x = CellTiles::tile_x(slot.key), y = CellTiles::tile_y(slot.key);
    if (near_edge(x, x + kTileCells - 1, margin) || near_edge(y, y + kTileCells - 1, margin))
      return true;
  }
  return false;
}

// True when the held plane may become tiles: none of its cells lies beyond their plane or,
// when near_too, near its edges.
bool flattenable(const PlaneRoot &plane, bool near_too) {
  if (plane.store->beyond_tiles(plane.root)) return false;
  CellBounds box;
  if (!near_too || !plane_store::bounds(plane, &box)) return true;
  return !near_edge(box.min_x, box.max_x, kHeldNearEdge) &&
         !near_edge(box.min_y, box.max_y, kHeldNearEdge);
}

}  // namespace

std::string store_budget_message(uint64_t budget) {
  return "Stopped: the pattern outgrew the memory budget of " +
         std::to_string(std::max<uint64_t>(budget >> 20, 1)) + " MB.";
}

StoreCells store_cells(const LifeEngine *engine) {
  return {engine->cols,  engine->rows,           engine->borders != 0,
          &engine->grid, &engine->outside_cells, &engine->plane};
}

StoreCells store_zero_cells(const LifeEngine *engine) {
  const EngineSnapshot &zero = engine->generation_zero;
  return {engine->cols, engine->rows,        engine->borders != 0,
          &zero.grid,   &zero.outside_cells, &zero.plane};
}

StoreKind store_kind(const StoreCells &cells) {
  return held(cells) ? StoreKind::kPlane : StoreKind::kTiles;
}

// ---- Reading ----------------------------------------------------------------------------------

bool store_alive(const StoreCells &cells, int64_t x, int64_t y) {
  if (const PlaneRoot *plane = held(cells)) return plane_store::alive(*plane, x, y);
  return tile_store::alive(cells, x, y);
}

bool store_beyond_tiles(const StoreCells &cells) {
  const PlaneRoot *plane = held(cells);
  return plane && plane->store->beyond_tiles(plane->root);
}

CellCount store_population(const StoreCells &cells) {
  if (const PlaneRoot *plane = held(cells)) return plane_store::population(*plane);
  return tile_store::population(cells);
}

bool store_bounds(const StoreCells &cells, CellBounds *bounds) {
  if (const PlaneRoot *plane = held(cells)) return plane_store::bounds(*plane, bounds);
  return tile_store::bounds(cells, bounds);
}

std::vector<uint8_t> store_live_blocks(const StoreCells &cells, const BlockRect &rect) {
  if (const PlaneRoot *plane = held(cells)) return plane_store::live_blocks(*plane, rect);
  return tile_store::live_blocks(cells, rect);
}

CellMap store_live(const StoreCells &cells) {
  CellMap live;
  if (const PlaneRoot *plane = held(cells)) {
    plane_store::each_tile(*plane, [&](uint64_t key, const CellTile &tile) {
      const int32_t x0 = CellTiles::tile_x(key), y0 = CellTiles::tile_y(key);
      for (int r = 0; r < 64; ++r) {
        for (uint64_t bits = tile.rows[r]; bits; bits &= bits - 1)
          life_map_put(&live, x0 + std::countr_zero(bits), y0 + r, 1);
      }
    });
    return live;
  }
  live = life_map_clone(cells.tiles);
  const CellBytes &window = *cells.window;
  for (size_t i = 0; i < window.size(); ++i) {
    if (!window[i]) continue;
    life_map_put(&live, static_cast<int32_t>(i % cells.cols), static_cast<int32_t>(i / cells.cols),
                 1);
  }
  return live;
}

void store_each_cell(const StoreCells &cells, const std::function<void(int32_t, int32_t)> &fn) {
  const PlaneRoot *plane = held(cells);
  if (!plane) return tile_store::each_cell(cells, fn);
  plane_store::each_tile(*plane, [&](uint64_t key, const CellTile &tile) {
    const auto x0 = uint32_t(CellTiles::tile_x(key)), y0 = uint32_t(CellTiles::tile_y(key));
    for (uint32_t r = 0; r < 64; ++r) {
      for (uint64_t bits = tile.rows[r]; bits; bits &= bits - 1)
        fn(int32_t(x0 + uint32_t(std::countr_zero(bits))), int32_t(y0 + r));
    }
  });
}

void store_each_cell_in(const StoreCells &cells, const CellBounds &box,
                        const std::function<void(int64_t, int64_t)> &fn) {
  if (const PlaneRoot *plane = held(cells)) return plane_store::each_cell_in(*plane, box, fn);
  tile_store::each_cell(cells, [&](int32_t x, int32_t y) {
    if (x >= box.min_x && x <= box.max_x && y >= box.min_y && y <= box.max_y) fn(x, y);
  });
}

void store_each_tile(const StoreCells &cells,
                     const std::function<void(uint64_t, const CellTile &)> &fn) {
  if (const PlaneRoot *plane = held(cells)) return plane_store::each_tile(*plane, fn);
  for (const CellTiles::Slot &slot : tile_store::plane_tiles(cells))
    fn(slot.key, *slot.tile);
}

HashLife::Node store_plane_in(const StoreCells &cells, HashLife *store) {
  if (const PlaneRoot *plane = held(cells)) return plane_store::plane_in(*plane, store);
  return store->plane(tile_store::plane_tiles(cells));
}

std::shared_ptr<const PlaneRoot> store_as_plane(const LifeEngine *engine) {
  if (engine->plane) return engine->plane;
  auto store = std::make_shared<HashLife>(life_rule_table(engine));
  const HashLife::Node root = store->plane(tile_store::plane_tiles(store_cells(engine)));
  return std::make_shared<const PlaneRoot>(std::move(store), root);
}

HashLife *store_plane_store(const StoreCells &cells, const std::function<HashLife *()> &otherwise) {
  const PlaneRoot *plane = held(cells);
  return plane ? plane->store.get() : otherwise();
}

StoreStamp store_stamp(const StoreCells &cells) {
  StoreStamp stamp;
  stamp.window = cells.window->stamp();
  stamp.tiles = cells.tiles->stamp();
  if (cells.plane) stamp.plane = *cells.plane;
  return stamp;
}

void store_keep(const LifeEngine *engine, EngineSnapshot *entry) {
  entry->grid = engine->grid;
  entry->outside_cells = engine->outside_cells;  // tiles are shared, never written
  entry->plane = engine->plane;
}

void store_snapshot(const LifeEngine *engine, bool saved_zero, EngineSnapshot *entry) {
  const EngineSnapshot &zero = engine->generation_zero;
  entry->grid = engine->grid;
  entry->generation_zero_grid = saved_zero ? zero.grid : engine->grid;
  entry->outside_cells = engine->outside_cells;
  entry->generation_zero_outside = saved_zero ? zero.outside_cells : engine->outside_cells;
  entry->plane = engine->plane;
  entry->generation_zero_plane = saved_zero ? zero.plane : engine->plane;
}

void store_restore(LifeEngine *engine, EngineSnapshot *entry) {
  engine->grid = std::move(entry->grid);
  engine->outside_cells = std::move(entry->outside_cells);
  engine->plane = std::move(entry->plane);
  EngineSnapshot &zero = engine->generation_zero;
  zero.grid = std::move(entry->generation_zero_grid);
  zero.outside_cells = std::move(entry->generation_zero_outside);
  zero.plane = std::move(entry->generation_zero_plane);
}

void store_restart(LifeEngine *engine) {
  const EngineSnapshot &zero = engine->generation_zero;
  engine->grid = zero.grid;
  engine->outside_cells = zero.outside_cells;
  engine->plane = zero.plane;
}

// ---- Writing ----------------------------------------------------------------------------------

bool store_set(LifeEngine *engine, int64_t x, int64_t y, bool alive) {
  const bool on_tiles = x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX;
  // Only the tree holds a cell beyond the tiles' plane: the infinite canvas becomes a held plane.
  if (!engine->plane && !engine->borders && alive && !on_tiles)
    store_hold(engine, store_as_plane(engine));
  if (engine->plane) return plane_store::set(engine, x, y, alive);
  return tile_store::set(engine, x, y, alive);
}

void store_set_alive(LifeEngine *engine, const std::vector<std::pair<int32_t, int32_t>> &cells) {
  if (engine->plane) return plane_store::set_alive(engine, cells);
  tile_store::set_alive(engine, cells);
}

void store_clear(LifeEngine *engine) {
  engine->grid.assign(engine->grid.size(), 0);
  life_map_free(&engine->outside_cells);
  engine->plane.reset();
}

void store_release(LifeEngine *engine) {
  engine->grid = {};
  life_map_free(&engine->outside_cells);
  engine->step_plane.reset();
  engine->plane.reset();
  engine->hashlife.reset();
}

void store_reshape(LifeEngine *engine, bool chart, int32_t cols, int32_t rows) {
  // A held plane stays the canvas's when it stays infinite; a chart takes only its own cells.
  CellMap live;
  if (!engine->plane) {
    live = life_live(engine);
  } else if (chart) {
    for (int32_t y = 0; y < rows; ++y) {
      for (int32_t x = 0; x < cols; ++x) {
        if (life_alive(engine, x, y)) life_map_put(&live, x, y, 1);
      }
    }
    engine->plane.reset();
  }
  life_map_free(&engine->outside_cells);
  engine->borders = chart ? 1 : 0;
  engine->cols = cols;
  engine->rows = rows;
  engine->grid.assign(size_t(cols) * size_t(rows), 0);
  life_map_each(live, [&](const CellEntry &cell) { life_set(engine, cell.x, cell.y, 1); });
}

// ---- Which store holds the canvas -------------------------------------------------------------

void store_own(LifeEngine *engine, std::shared_ptr<HashLife> store) {
  if (!store || store == engine->hashlife) return;
  if (engine->hashlife) engine->hashlife->trim();
  engine->hashlife = std::move(store);
}

void store_hold(LifeEngine *engine, std::shared_ptr<const PlaneRoot> plane) {
  if (engine->borders || !plane) return;
  store_own(engine, plane->store);
  engine->plane = std::move(plane);
  engine->grid.assign(size_t(engine->cols) * size_t(engine->rows), 0);
  engine->outside_cells = CellTiles{};
}

void store_take_plane(LifeEngine *engine, std::shared_ptr<const PlaneRoot> plane, uint64_t budget) {
  if (!plane) return;
  if (!engine->borders && flattenable(*plane, false) &&
      tile_store::take(engine, plane->store.get(), plane->root, budget)) {
    engine->plane.reset();
    store_own(engine, plane->store);
    return;
  }
  store_hold(engine, std::move(plane));
  engine->equilibrium = 0;
}

bool store_flatten(LifeEngine *engine, uint64_t budget) {
  if (!engine->plane) return true;
  const int32_t equilibrium = engine->equilibrium;
  if (!flattenable(*engine->plane, false) ||
      !tile_store::take(engine, engine->plane->store.get(), engine->plane->root, budget)) {
    return false;
  }
  engine->plane.reset();
  engine->equilibrium = equilibrium;
  return true;
}

bool store_flatten_if_small(LifeEngine *engine) {
  return !engine->plane ||
         (plane_store::population(*engine->plane) <= kFlattenCells &&
          flattenable(*engine->plane, true) && store_flatten(engine, kFlattenBytes));
}

// ---- Advancing --------------------------------------------------------------------------------

AdvanceStore store_choose(const LifeEngine *board, uint64_t generations, StoreChooser chooser) {
  if (!tree_rule(board) || generations < kHashLifeFrom) return AdvanceStore::kTiles;
  // A held plane is a tree already: as tiles a plane read from a file may span far more tiles
  // than its cells fill.
  if (board->plane) return AdvanceStore::kHashLife;
  tile_store::TileActivity activity;
  if (tile_store::stepping(board, &activity)) {
    const bool outweighs =
        activity.moving > 0 &&
        generations > uint64_t(activity.tiles) * kLearningPerTile / activity.moving;
    const bool settling = activity.moving * 2 > activity.tiles;
    return outweighs && (!settling || generations > kSoupUpTo) ? AdvanceStore::kHashLife
                                                               : AdvanceStore::kTiles;
  }
  if (chooser == StoreChooser::kRunner) generations = std::min(generations, kSoupUpTo);
  if (generations > kSoupUpTo) return AdvanceStore::kHashLife;
  return chaotic(board) ? AdvanceStore::kTiles : AdvanceStore::kHashLife;
}

AdvanceResult store_advance(LifeEngine *board, uint64_t generations,
                            const AdvanceControl &control) {
  const uint64_t budget =
      control.memory_budget ? control.memory_budget : life_default_memory_budget();
  const RuleTable rule = life_rule_table(board);
  auto hashlife_chosen = [&] {
    const AdvanceStore store = control.store == AdvanceStore::kAuto
                                   ? store_choose(board, generations, StoreChooser::kWindow)
                                   : control.store;
    return store == AdvanceStore::kHashLife;
  };
  // Tiles never carry cells over their edges, even when asked to advance them.
  if (generations && !board->borders && !rule.next(0) &&
      (hashlife_chosen() || !store_flatten_if_small(board) ||
       tiles_reach_edge(board, generations))) {
    return plane_store::advance(board, rule, generations, control, budget);
  }
  // A plane beyond the tiles has nothing to do as none: it stays held.
  if (!generations && board->plane && !flattenable(*board->plane, false)) return {};
  // Only tiles step a rule with birth at zero.
  if (!store_flatten(board, budget)) {
    return {AdvanceStatus::kOverBudget, store_budget_message(budget)};
  }
  return tile_store::advance(board, generations, control, budget);
}

bool store_step_held(LifeEngine *engine, AdvanceResult *result) {
  if (store_flatten_if_small(engine) && !tiles_reach_edge(engine, 1)) return false;
  AdvanceControl tree;
  tree.store = AdvanceStore::kHashLife;
  *result = life_advance(engine, 1, tree);
  return true;
}

bool store_run_held(LifeEngine *engine, uint64_t generations, AdvanceResult *result) {
  if (store_flatten_if_small(engine) && !tiles_reach_edge(engine, generations)) return false;
  AdvanceControl tree;
  tree.store = AdvanceStore::kHashLife;
  *result = store_advance(engine, generations, tree);
  if (result->done()) {
    engine->history_count = 1;
    engine->population_history.put(0, life_population(engine));
  }
  return true;
}

// ---- Copying ----------------------------------------------------------------------------------

namespace {

CellBytes own_bytes(const CellBytes &bytes) {
  if (bytes.empty()) return CellBytes{};
  return CellBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

}  // namespace

void store_detach(const LifeEngine *engine, LifeEngine *board, bool with_zero) {
  // Bytes of its own: a shared buffer also caches its count and packed rows, which each side
  // would fill in on its own thread. Tiles are never written once shared, so sharing them is
  // safe.
  board->grid = own_bytes(engine->grid);
  board->outside_cells = engine->outside_cells;
  // A held plane is copied into a store of the board's own: the cost follows the plane's
  // nodes, not its cells, and its memoised results stay behind.
  if (engine->plane) {
    board->plane = life_plane_copy(*engine->plane);
    store_own(board, board->plane->store);
  }
  if (!with_zero) return;
  const EngineSnapshot &zero = engine->generation_zero;
  board->generation_zero.grid = own_bytes(zero.grid);
  board->generation_zero.outside_cells = zero.outside_cells;
  if (zero.plane) {
    board->generation_zero.plane =
        zero.plane == engine->plane ? board->plane : life_plane_copy(*zero.plane);
  }
}

bool store_detach_is_deep(const StoreCells &cells) {
  return held(cells) != nullptr;
}

void store_lend(LifeEngine *engine, LifeEngine *board) {
  board->grid = engine->grid;
  board->outside_cells = engine->outside_cells;
  board->plane = engine->plane;
  board->step_plane = engine->step_plane;
  board->hashlife = std::move(engine->hashlife);
}

void store_take_back(LifeEngine *engine, LifeEngine *board) {
  engine->hashlife = std::move(board->hashlife);
}

namespace {

// The plane's nodes below n listed into *list, children first, each distinct node once.
uint32_t list_node(const HashLife &store, HashLife::Node n,
                   std::unordered_map<HashLife::Node, uint32_t> *listed, PlaneList *list) {
  if (auto it = listed->find(n); it != listed->end()) return it->second;
  PlaneList::Entry entry;
  if (store.level(n) == kLeafLevel) {
    const uint64_t bits = store.leaf_bits(n);
    entry = {{uint32_t(bits), uint32_t(bits >> 32), PlaneList::kLeaf, PlaneList::kLeaf}};
  } else {
    for (int q = 0; q < 4; ++q)
      entry.child[q] = list_node(store, store.child(n, q), listed, list);
  }
  const auto at = uint32_t(list->entries.size());
  list->entries.push_back(entry);
  listed->emplace(n, at);
  return at;
}

// The listed plane made in the store: one make a node, children before parents.
HashLife::Node made_from(const PlaneList &list, HashLife *store) {
  std::vector<HashLife::Node> made(list.entries.size());
  for (size_t i = 0; i < list.entries.size(); ++i) {
    const uint32_t *c = list.entries[i].child;
    made[i] = c[3] == PlaneList::kLeaf
                  ? store->leaf(uint64_t{c[0]} | uint64_t{c[1]} << 32)
                  : store->node(made[c[0]], made[c[1]], made[c[2]], made[c[3]]);
  }
  return made.empty() ? HashLife::kNone : made.back();
}

std::shared_ptr<HashLife> record_store(LifeEngine *engine, const RuleTable &rule, uint64_t budget) {
  if (!engine->hashlife) {
    engine->hashlife = std::make_shared<HashLife>(rule);
    engine->hashlife->set_budget(budget);
  }
  return engine->hashlife;
}

}  // namespace

void store_ready_to_adopt(LifeEngine *board) {
  if (!board->plane || !board->hashlife || board->plane->store != board->hashlife) return;
  auto list = std::make_shared<PlaneList>();
  list->budget = board->hashlife->budget();
  std::unordered_map<HashLife::Node, uint32_t> listed;
  list_node(*board->hashlife, board->plane->root, &listed, list.get());
  board->adoptable = std::move(list);
  board->plane.reset();
  board->hashlife.reset();  // freed here, on the thread that owns it, however large
}

void store_adopt(LifeEngine *engine, LifeEngine *board, bool join) {
  engine->grid = std::move(board->grid);
  engine->outside_cells = std::move(board->outside_cells);
  if (board->step_plane) engine->step_plane = std::move(board->step_plane);
  if (board->adoptable) {
    // The worker listed the result's nodes and freed its store: only the makes are left here.
    const RuleTable rule = life_rule_table(engine);
    const std::shared_ptr<HashLife> store = record_store(engine, rule, board->adoptable->budget);
    engine->plane =
        std::make_shared<const PlaneRoot>(store, made_from(*board->adoptable, store.get()));
    board->adoptable.reset();
    return;
  }
  if (join && board->plane && board->hashlife && board->plane->store == board->hashlife &&
      engine->hashlife != board->hashlife) {
    // One store for the canvas and its history: the result's nodes join the record's store
    // (a cost that follows them, as the copy for the worker did), and the worker's store goes
    // with everything else it made, so each jump does not leave a store behind in history.
    const std::shared_ptr<HashLife> store =
        record_store(engine, board->hashlife->rule(), board->hashlife->budget());
    engine->plane =
        std::make_shared<const PlaneRoot>(store, plane_store::plane_in(*board->plane, store.get()));
    board->plane.reset();
    board->hashlife.reset();
    return;
  }
  engine->plane = std::move(board->plane);
  // The old store lives on only in history entries, which need its nodes, not its results.
  store_own(engine, std::move(board->hashlife));
}

std::string store_fit_budget(LifeEngine *engine, uint64_t reserved) {
  HashLife *store = engine->hashlife.get();
  if (!store) return {};
  const uint64_t budget = store->budget();
  auto over = [&] { return store->used_bytes() + reserved > budget; };
  if (!over()) return {};
  // Memoised results go first, then the oldest undo entries, one at a time.
  store->trim();
  bool dropped = false;
  while (over() && engine->undo_count > 0) {
    life_free_snapshot(&engine->undo_stack[0]);
    engine->undo_stack.rotate();
    --engine->undo_count;
    dropped = true;
    store->trim();
  }
  if (!dropped) return {};
  return "Dropped the oldest undo steps to stay within " +
         std::to_string(std::max<uint64_t>(budget >> 20, 1)) + " MB.";
}

void store_set_budget(LifeEngine *engine, uint64_t budget) {
  if (engine->hashlife) engine->hashlife->set_budget(budget);
}

uint64_t store_copy_bytes(const LifeEngine *engine) {
  // Each distinct node once, in whichever store holds it (a plane of an older store may still
  // be generation zero's), at the bytes a node and its share of the table take there.
  std::unordered_map<const HashLife *, std::unordered_set<HashLife::Node>> seen;
  std::vector<HashLife::Node> stack;
  for (const std::shared_ptr<const PlaneRoot> *plane :
       {&engine->plane, &engine->generation_zero.plane}) {
    if (!*plane) continue;
    const HashLife &store = *(*plane)->store;
    std::unordered_set<HashLife::Node> &nodes = seen[&store];
    stack.push_back((*plane)->root);
    while (!stack.empty()) {
      const HashLife::Node n = stack.back();
      stack.pop_back();
      if (!nodes.insert(n).second || store.level(n) == kLeafLevel) continue;
      for (int q = 0; q < 4; ++q)
        stack.push_back(store.child(n, q));
    }
  }
  uint64_t bytes = 0;
  for (const auto &[store, nodes] : seen)
    bytes += nodes.size() * (store->used_bytes() / std::max<uint64_t>(store->nodes(), 1));
  return bytes;
}

// ---- The face's older names ---------------------------------------------------------------

bool life_is_vast(const LifeEngine *engine) {
  return store_kind(store_cells(engine)) == StoreKind::kPlane;
}

bool life_flatten(LifeEngine *engine, uint64_t budget) {
  return store_flatten(engine, budget);
}

void life_set_vast(LifeEngine *engine, std::shared_ptr<const PlaneRoot> plane) {
  if (engine->borders || !plane) return;
  store_hold(engine, std::move(plane));
  engine->equilibrium = 0;
}

HashLife::Node life_plane(const LifeEngine *engine, HashLife *store) {
  return store_plane_in(store_cells(engine), store);
}

bool life_set_plane(LifeEngine *engine, HashLife *store, HashLife::Node root, uint64_t budget) {
  if (store->beyond_tiles(root)) return false;
  return tile_store::take(engine, store, root, budget);
}
