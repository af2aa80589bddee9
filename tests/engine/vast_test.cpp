// The infinite canvas held as a quadtree plane: history by reference, flattening, threads.
#include <random>
#include <thread>

#include "canvas_store.h"
#include "engine_fixture.h"
#include "hashlife.h"
#include "identify.h"

namespace {

AdvanceControl with(AdvanceStore store) {
  AdvanceControl control;
  control.store = store;
  return control;
}

// Makes the engine hold the cells as a plane of a fresh store.
void hold(LifeEngine *engine, const CellSet &cells) {
  auto store = std::make_shared<HashLife>(life_rule_table(engine));
  HashLife::Node root = store->empty(kPlaneLevel);
  for (auto [x, y] : cells)
    root = store->set(root, x, y, true);
  life_set_vast(engine, std::make_shared<const PlaneRoot>(store, root));
}

// Cells on the window's edges, far beyond it and at the plane's corners.
CellSet spread() {
  CellSet cells = pattern(kGlider, 10, 10);
  for (auto c : pattern(kGlider, 158, 98))
    cells.insert(c);
  for (auto c : pattern(kGlider, INT32_MAX - 2, INT32_MIN))
    cells.insert(c);
  cells.insert({INT32_MIN, INT32_MAX});
  cells.insert({-5000, 77});
  return cells;
}

}  // namespace

TEST(Vast, HistoryCarriesThePlaneByReference) {
  Engine e;
  const CellSet start = spread();
  hold(e.get(), start);
  ASSERT_TRUE(life_is_vast(e.get()));
  EXPECT_EQ(live_cells(e.get()), start);
  EXPECT_EQ(life_population(e.get()), start.size());

  life_checkpoint(e.get());
  life_set(e.get(), 3, 4, 1);
  life_set(e.get(), 10 + 1, 10, 0);
  EXPECT_NE(e->undo_stack[0].plane, e->plane);
  EXPECT_EQ(e->undo_stack[0].plane->store, e->plane->store);  // one store, no copy
  CellSet edited = start;
  edited.insert({3, 4});
  edited.erase({11, 10});
  EXPECT_EQ(live_cells(e.get()), edited);
  EXPECT_TRUE(e->grid.count() == 0 && e->outside_cells.count() == 0);

  life_undo(e.get());
  EXPECT_EQ(live_cells(e.get()), start);
  life_redo(e.get());
  EXPECT_EQ(live_cells(e.get()), edited);

  // Generation zero, Back and Reset Gen 0 across advances of the plane.
  life_step(e.get());  // small: flattened, then stepped as tiles
  life_advance(e.get(), 100, with(AdvanceStore::kHashLife));
  EXPECT_EQ(e->generation, 101u);
  life_restart(e.get());
  EXPECT_EQ(live_cells(e.get()), edited);
  EXPECT_EQ(e->generation, 0u);
  life_undo(e.get());
  EXPECT_EQ(e->generation, 101u);
  life_back(e.get());
  EXPECT_EQ(e->generation, 1u);
  life_back(e.get());
  EXPECT_EQ(e->generation, 0u);
  EXPECT_EQ(live_cells(e.get()), edited);
}

TEST(Vast, FlattenKeepsTheCells) {
  Engine e;
  const CellSet start = spread();
  hold(e.get(), start);
  EXPECT_FALSE(life_flatten(e.get(), 1000));  // tiles would not fit
  EXPECT_TRUE(life_is_vast(e.get()));
  ASSERT_TRUE(life_flatten(e.get(), uint64_t{1} << 30));
  EXPECT_FALSE(life_is_vast(e.get()));
  EXPECT_EQ(live_cells(e.get()), start);
  EXPECT_EQ(life_population(e.get()), start.size());
  EXPECT_TRUE(life_flatten(e.get(), 0));  // already tiles
}

TEST(Vast, DetachedPlaneAdvancesOnAWorker) {
  Engine held, tiles;
  const CellSet start = spread();
  hold(held.get(), start);
  set_cells(tiles.get(), start);
  auto board = life_detach(held.get());
  ASSERT_TRUE(board->plane);
  EXPECT_NE(board->plane->store, held->plane->store);  // a store of its own
  AdvanceResult result;
  std::thread worker([&] { result = life_advance_board(board.get(), 1000); });
  worker.join();
  ASSERT_TRUE(result.done());
  life_adopt(held.get(), board.get());
  life_advance(tiles.get(), 1000, with(AdvanceStore::kTiles));
  EXPECT_EQ(live_cells(held.get()), live_cells(tiles.get()));
  EXPECT_EQ(held->generation, 1000u);
  life_undo(held.get());
  EXPECT_EQ(live_cells(held.get()), start);
}

namespace {

const std::vector<const char *> kGosperGun = {
    "........................O...........", "......................O.O...........",
    "............OO......OO............OO", "...........O...O....OO............OO",
    "OO........O.....O...OO..............", "OO........O...O.OO....O.O...........",
    "..........O.....O.......O...........", "...........O...O....................",
    "............OO......................"};
const std::vector<const char *> kAcorn = {".O.....", "...O...", "OO..OOO"};

// The same script on a canvas whose jumps keep the quadtree and on one that only ever holds
// tiles; after every move both must hold the same cells and say the same about them.
class Pair {
 public:
  Engine vast, tiles;
  int moves = 0;

  template <typename Fn>
  void both(Fn &&fn) {
    fn(vast.get());
    fn(tiles.get());
    ++moves;
    check();
  }

  void advance(uint64_t n) {
    EXPECT_TRUE(life_advance(vast.get(), n, with(AdvanceStore::kHashLife)).done());
    EXPECT_TRUE(life_is_vast(vast.get()));
    EXPECT_TRUE(life_advance(tiles.get(), n, with(AdvanceStore::kTiles)).done());
    ++moves;
    check();
  }

  void check() {
    SCOPED_TRACE(testing::Message() << "after move " << moves);
    ASSERT_EQ(life_population(vast.get()), life_population(tiles.get()));
    ASSERT_EQ(vast->generation, tiles->generation);
    ASSERT_EQ(vast->undo_count, tiles->undo_count);
    ASSERT_EQ(vast->redo_count, tiles->redo_count);
    ASSERT_EQ(live_cells(vast.get()), live_cells(tiles.get()));
    CellBounds a{}, b{};
    ASSERT_EQ(life_live_bounds(vast.get(), &a), life_live_bounds(tiles.get(), &b));
    EXPECT_TRUE(a.min_x == b.min_x && a.min_y == b.min_y && a.max_x == b.max_x &&
                a.max_y == b.max_y);
    // The blocks in view at several scales, the window's corner and the plane's edges.
    for (const BlockRect &rect : {BlockRect{-20, -20, 200, 150, 0}, BlockRect{-7, -5, 40, 30, 3},
                                  BlockRect{-100, -100, 200, 200, 4},
                                  BlockRect{(int64_t{INT32_MAX} >> 2) - 30, -40, 60, 80, 2},
                                  BlockRect{-1, -1, 2, 2, 31}, BlockRect{-1, -1, 1, 1, 32}}) {
      EXPECT_EQ(life_live_blocks(vast.get(), rect), life_live_blocks(tiles.get(), rect))
          << "shift " << rect.shift;
    }
    EXPECT_EQ(vast->history_count, tiles->history_count);
  }
};

}  // namespace

TEST(Vast, SameCellsAsTilesThroughAScriptOfMoves) {
  Pair pair;
  // A gun, a methuselah far off, and gliders heading for the 32-bit plane's edge and leaving its
  // corner (the tiles hold that plane only, the tree has room beyond it).
  CellSet start = pattern(kGosperGun, 10, 10);
  for (auto c : pattern(kAcorn, -3000, 2000))
    start.insert(c);
  for (auto c : pattern(kGlider, INT32_MAX - 1300, 5000))
    start.insert(c);
  for (auto c : pattern({"OOO", "O..", ".O."}, INT32_MAX - 2, INT32_MAX - 2))
    start.insert(c);
  pair.both([&](LifeEngine *e) { set_cells(e, start); });

  pair.advance(64);
  pair.advance(1000);  // arbitrary
  pair.both([](LifeEngine *e) { life_step(e); });
  pair.advance(1 << 10);
  // Edits on the held plane: single cells, a stamp, the chart's corner of the window.
  pair.both([](LifeEngine *e) {
    life_checkpoint(e);
    life_set(e, 0, 0, 1);
    life_set(e, INT32_MIN, INT32_MIN, 1);
    life_set(e, 12, 12, 0);
    life_set_alive(e, {{-1, -1}, {5, 200}, {INT32_MAX, 0}});
  });
  pair.advance(127);
  pair.both([](LifeEngine *e) {
    const char *rows[] = {"OO.O", "O..O", ".OO."};
    life_stamp(e, rows, 3, 400, -400, true);
  });
  pair.advance(300);
  pair.both([](LifeEngine *e) { life_undo(e); });
  pair.both([](LifeEngine *e) { life_undo(e); });
  pair.both([](LifeEngine *e) { life_redo(e); });
  pair.advance(5);
  pair.both([](LifeEngine *e) { life_back(e); });
  pair.both([](LifeEngine *e) { life_restart(e); });
  pair.both([](LifeEngine *e) { life_undo(e); });
  pair.advance(2048);

  // Selection and copy read the tree; the chart takes the window's cells.
  int rows_a = 0, rows_b = 0;
  for (int32_t y = 0; y < 40; ++y) {
    for (int32_t x = 0; x < 60; ++x) {
      life_select(pair.vast.get(), x, y);
      life_select(pair.tiles.get(), x, y);
    }
  }
  PatternRows a = life_copy_selection(pair.vast.get(), &rows_a);
  PatternRows b = life_copy_selection(pair.tiles.get(), &rows_b);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(rows_a, rows_b);
  for (int r = 0; r < rows_a; ++r)
    EXPECT_STREQ(a[r], b[r]);
  pair.both([](LifeEngine *e) { life_borders(e, 0, 100, 80); });  // infinite, a new window
  EXPECT_TRUE(life_is_vast(pair.vast.get()));
  pair.advance(100);
  pair.both([](LifeEngine *e) { life_borders(e, 1, 90, 70); });  // to a chart
  EXPECT_FALSE(life_is_vast(pair.vast.get()));
  pair.both([](LifeEngine *e) { life_undo(e); });
  pair.both([](LifeEngine *e) { life_clear(e); });
  EXPECT_FALSE(life_is_vast(pair.vast.get()));
  pair.both([](LifeEngine *e) { life_undo(e); });
  pair.both([](LifeEngine *e) { life_run(e, 77); });
}

TEST(Vast, JumpsToAVastPatternKeepUndoEntriesAsReferences) {
  Engine e;
  set_cells(e.get(), pattern(kGosperGun, 0, 0));
  HashLife reference(life_rule_table(e.get()));
  const HashLife::Node gun = reference.plane(CellTiles(life_live(e.get())).slots());
  AdvanceResult ignored;
  // Ten jumps to generation 10^9: some 10^8 cells of gliders, far beyond any tiles.
  for (int i = 0; i < 10; ++i) {
    const std::shared_ptr<const PlaneRoot> before = e->plane;
    ASSERT_TRUE(life_advance(e.get(), 100'000'000).done());
    ASSERT_TRUE(life_is_vast(e.get()));
    const EngineSnapshot &entry = e->undo_stack[e->undo_count - 1];
    if (!before) continue;           // the first entry holds the gun's tiles
    EXPECT_EQ(entry.plane, before);  // the very plane, not a copy
    EXPECT_EQ(entry.outside_cells.count(), 0);
    EXPECT_EQ(entry.grid.count(), 0);
  }
  EXPECT_EQ(e->generation, 1'000'000'000u);
  EXPECT_EQ(life_population(e.get()),
            reference.population(reference.advance(gun, 1'000'000'000, {}, &ignored)));
  EXPECT_GT(life_population(e.get()), 100'000'000u);
  // The entries share the store: far fewer nodes than ten patterns' worth of tiles.
  EXPECT_LT(e->plane->store->nodes(), uint64_t{1} << 20);
  CellBounds bounds{};
  ASSERT_TRUE(life_live_bounds(e.get(), &bounds));
  EXPECT_GT(bounds.max_x, 200'000'000);  // the gliders' front
  EXPECT_LT(bounds.max_x, 300'000'000);
  // Drawing the whole pattern at a coarse scale costs the blocks in view.
  const std::vector<uint8_t> view =
      life_live_blocks(e.get(), {bounds.min_x >> 20, bounds.min_y >> 20, 300, 300, 20});
  EXPECT_GT(std::count(view.begin(), view.end(), 1), 10);

  // Back through history one jump at a time.
  life_undo(e.get());
  EXPECT_EQ(e->generation, 900'000'000u);
  life_restart(e.get());
  EXPECT_EQ(live_cells(e.get()), pattern(kGosperGun, 0, 0));
}

TEST(Vast, TheAutomaticChoiceStepsASoupAsTilesAndJumpsAGunAsATree) {
  // A soup's blocks are nearly all different: HashLife would reuse nothing.
  Engine soup, stepped;
  for (LifeEngine *e : {soup.get(), stepped.get()}) {
    std::srand(11);
    life_random_region(e, 0, 0, 200, 200, 0.5);
  }
  ASSERT_TRUE(life_advance(soup.get(), 100).done());
  EXPECT_FALSE(life_is_vast(soup.get())) << "a soup went to the quadtree";
  life_run(stepped.get(), 100);
  EXPECT_EQ(live_cells(soup.get()), live_cells(stepped.get()));

  // A gun's blocks repeat: the jump keeps its tree, as it does for every long advance.
  Engine gun;
  set_cells(gun.get(), pattern(kGosperGun, 0, 0));
  ASSERT_TRUE(life_advance(gun.get(), 100).done());
  EXPECT_TRUE(life_is_vast(gun.get()));
}

TEST(Vast, OverBudgetKeepsTheHeldPlane) {
  Engine e;
  hold(e.get(), pattern(kAcorn, 0, 0));
  ASSERT_TRUE(life_advance(e.get(), 1000, with(AdvanceStore::kHashLife)).done());
  const std::shared_ptr<const PlaneRoot> before = e->plane;
  const int32_t undo = e->undo_count;
  AdvanceControl tight = with(AdvanceStore::kHashLife);
  tight.memory_budget = 64 * 1024;
  const AdvanceResult result = life_advance(e.get(), 1 << 20, tight);
  EXPECT_EQ(result.status, AdvanceStatus::kOverBudget);
  EXPECT_FALSE(result.message.empty());
  EXPECT_EQ(e->plane, before);
  EXPECT_EQ(e->generation, 1000u);
  EXPECT_EQ(e->undo_count, undo);
  // The store still advances once the budget allows.
  EXPECT_TRUE(life_advance(e.get(), 1 << 20, with(AdvanceStore::kHashLife)).done());
  EXPECT_EQ(life_population(e.get()), 633u);  // the acorn's ash and gliders
}

// Jumps on a worker, as the window makes them: each worker gets what the canvas's store leaves
// of the one budget, frees its own store before it hands the result over, and the result joins
// the canvas's one store, so history keeps no store of its own.
TEST(Vast, JumpsOnAWorkerShareTheCanvasStore) {
  Engine e;
  std::mt19937 rng(8);
  CellSet soup;
  std::bernoulli_distribution alive(0.4);
  for (int32_t y = 0; y < 256; ++y) {
    for (int32_t x = 0; x < 256; ++x) {
      if (alive(rng)) soup.insert({x, y});
    }
  }
  set_cells(e.get(), soup);
  const uint64_t budget = 64 << 20;
  std::vector<uint64_t> populations;
  for (int jump = 0; jump < 8; ++jump) {
    SCOPED_TRACE(jump);
    AdvanceControl control = with(AdvanceStore::kHashLife);
    control.memory_budget = life_worker_budget(e.get(), budget, 0, nullptr);
    const uint64_t canvas = e->hashlife ? e->hashlife->bytes() : 0;
    EXPECT_EQ(control.memory_budget, budget - canvas);
    auto board = life_detach(e.get());
    AdvanceResult result;
    std::weak_ptr<HashLife> worker_store;
    bool freed_on_worker = false;
    std::thread worker([&] {
      result = life_advance_board(board.get(), 1024, control);
      worker_store = board->hashlife;
      life_ready_to_adopt(board.get());
      freed_on_worker = worker_store.expired();
    });
    worker.join();
    ASSERT_TRUE(result.done()) << result.message;
    EXPECT_TRUE(freed_on_worker);
    EXPECT_EQ(life_adopt(e.get(), board.get()), "");
    populations.push_back(life_population(e.get()));
  }
  for (int i = 0; i < e->undo_count; ++i) {
    if (e->undo_stack[i].plane) {
      EXPECT_EQ(e->undo_stack[i].plane->store, e->plane->store);
    }
  }
  EXPECT_LE(e->plane->store->bytes(), budget);
  for (int jump = 7; jump > 0; --jump) {
    EXPECT_EQ(life_population(e.get()), populations[size_t(jump)]);
    life_undo(e.get());
  }
  life_undo(e.get());
  EXPECT_EQ(e->generation, 0u);
  EXPECT_EQ(live_cells(e.get()), soup);
  // A board adopted without being readied joins the one store too.
  auto board = life_detach(e.get());
  ASSERT_TRUE(life_advance_board(board.get(), 1024, with(AdvanceStore::kHashLife)).done());
  const std::weak_ptr<HashLife> worker_store = board->hashlife;
  life_adopt(e.get(), board.get());
  EXPECT_TRUE(worker_store.expired());
  EXPECT_EQ(life_population(e.get()), populations[0]);
}

// A worker gets what the canvas's store (its blocks, resident) and the bytes held elsewhere leave
// of the budget. When those take more than half, the store gives up its memoised results and
// then its oldest undo steps, and says so; the steps it keeps still undo.
TEST(Vast, AWorkerGetsWhatTheCanvasLeavesOfTheBudget) {
  Engine e;
  std::mt19937 rng(10);
  std::bernoulli_distribution alive(0.4);
  CellSet soup;
  for (int32_t y = 0; y < 256; ++y) {
    for (int32_t x = 0; x < 256; ++x) {
      if (alive(rng)) soup.insert({x, y});
    }
  }
  set_cells(e.get(), soup);
  const uint64_t budget = 64 << 20;
  // Nothing held yet: all but what is held elsewhere.
  EXPECT_EQ(life_worker_budget(e.get(), budget, 1 << 20, nullptr), budget - (1 << 20));
  for (int jump = 0; jump < 6; ++jump)
    ASSERT_TRUE(life_advance(e.get(), 64, with(AdvanceStore::kHashLife)).done());
  const int32_t undo = e->undo_count;
  const uint64_t generation = e->generation;
  // Held elsewhere, nearly half: the store must give way beyond its memoised results.
  e->hashlife->trim();
  const uint64_t reserved = budget / 2 - e->hashlife->used_bytes() / 2;
  std::string note;
  const uint64_t allowance = life_worker_budget(e.get(), budget, reserved, &note);
  EXPECT_EQ(note, "Dropped the oldest undo steps to stay within 64 MB.");
  EXPECT_LT(e->undo_count, undo);
  EXPECT_LE(e->hashlife->used_bytes() + reserved, budget / 2);
  EXPECT_EQ(allowance, budget - reserved - e->hashlife->bytes());
  EXPECT_EQ(e->generation, generation);
  const int32_t kept = e->undo_count;
  for (int i = 0; i < kept; ++i)
    life_undo(e.get());
  EXPECT_EQ(e->generation, generation - 64 * uint64_t(kept));
  // A canvas that fills the budget alone still leaves the worker a sixteenth.
  EXPECT_EQ(life_worker_budget(e.get(), budget, budget, nullptr), budget / 16);
}

// Past the budget, the canvas's store forgets its results and then its oldest undo entries, and
// says so; the entries it keeps still undo.
TEST(Vast, HistoryPastTheBudgetDropsTheOldestUndoSteps) {
  Engine e;
  std::mt19937 rng(9);
  std::bernoulli_distribution alive(0.4);
  CellSet soup;
  for (int32_t y = 0; y < 512; ++y) {
    for (int32_t x = 0; x < 512; ++x) {
      if (alive(rng)) soup.insert({x, y});
    }
  }
  set_cells(e.get(), soup);
  AdvanceControl control = with(AdvanceStore::kHashLife);
  control.memory_budget = 4 << 20;  // some ten of the soup's planes
  std::string note;
  int jumps = 0;
  for (; jumps < 60 && note.empty(); ++jumps) {
    auto board = life_detach(e.get());
    ASSERT_TRUE(life_advance_board(board.get(), 7, control).done());
    note = life_adopt(e.get(), board.get());
  }
  ASSERT_EQ(note, "Dropped the oldest undo steps to stay within 4 MB.");
  EXPECT_LT(e->undo_count, jumps);
  EXPECT_GT(e->undo_count, 0);
  EXPECT_LE(e->plane->store->used_bytes(), uint64_t{4} << 20);
  // The entries kept undo one jump each.
  const uint64_t generation = e->generation;
  const int kept = e->undo_count;
  for (int i = 0; i < kept; ++i)
    life_undo(e.get());
  EXPECT_EQ(e->generation, generation - 7 * uint64_t(kept));
  EXPECT_GT(life_population(e.get()), 0u);
}

// More live cells than a step would flatten: 4096 × 4096 cells of blocks at the origin, built
// as a tree in microseconds, and a glider up and to the left.
TEST(Vast, APlaneTooBigToFlattenStepsAndEditsAsATree) {
  Engine e;
  auto store = std::make_shared<HashLife>(life_rule_table(e.get()));
  uint64_t bits = 0;  // four blocks in a leaf: 2 × 2 cells at (1, 1), (5, 1), (1, 5), (5, 5)
  for (int by : {1, 5}) {
    for (int bx : {1, 5}) {
      for (int d : {0, 1, 8, 9})
        bits |= uint64_t{1} << (8 * by + bx + d);
    }
  }
  HashLife::Node field = store->leaf(bits);
  for (int level = 4; level <= 12; ++level)
    field = store->node(field, field, field, field);
  for (int level = 13; level < kPlaneLevel; ++level) {
    const HashLife::Node none = store->empty(level - 1);
    field = store->node(field, none, none, none);
  }
  const HashLife::Node none = store->empty(kPlaneLevel - 1);
  life_set_vast(e.get(),
                std::make_shared<const PlaneRoot>(store, store->node(none, none, none, field)));
  set_cells(e.get(), pattern(kGlider, -100, -100));
  const uint64_t population = life_population(e.get());
  ASSERT_EQ(population, (uint64_t{1} << 22) + 5);

  life_step(e.get());
  EXPECT_TRUE(life_is_vast(e.get()));
  EXPECT_EQ(e->generation, 1u);
  EXPECT_EQ(e->undo_count, 1);
  life_run(e.get(), 3);
  EXPECT_TRUE(life_is_vast(e.get()));
  EXPECT_EQ(e->generation, 4u);
  EXPECT_EQ(life_population(e.get()), population);
  for (auto [x, y] : pattern(kGlider, -99, -99))
    EXPECT_TRUE(life_alive(e.get(), x, y));
  EXPECT_TRUE(life_alive(e.get(), 1, 1) && life_alive(e.get(), 4094, 4094));
  EXPECT_FALSE(life_alive(e.get(), 3, 3) || life_alive(e.get(), 4096, 4094));
  CellBounds bounds{};
  ASSERT_TRUE(life_live_bounds(e.get(), &bounds));
  EXPECT_TRUE(bounds.min_x == -99 && bounds.min_y == -99 && bounds.max_x == 4094 &&
              bounds.max_y == 4094);
  EXPECT_EQ(life_live_blocks(e.get(), {-1, -1, 3, 3, 12}),
            (std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 0, 0, 0}));

  // A stamp on it is a path copy per cell, undone as one edit.
  const char *blinker[] = {"OOO"};
  life_stamp(e.get(), blinker, 1, -200, 0, true);
  EXPECT_TRUE(life_is_vast(e.get()));
  EXPECT_EQ(life_population(e.get()), population + 3);
  EXPECT_TRUE(life_alive(e.get(), -201, 0) && life_alive(e.get(), -199, 0));
  life_undo(e.get());
  EXPECT_EQ(life_population(e.get()), population);
  EXPECT_FALSE(life_alive(e.get(), -200, 0));
}

// Bounds come from the plane's edges: a plane entirely alive, a checkerboard and a diagonal
// line have 2^58 leaves, which a walk of the cells would never finish.
TEST(Vast, BoundsOfAPlaneFillingPatternReadOnlyItsEdges) {
  struct Case {
    const char *name;
    uint64_t leaf;
    bool diagonal;
    CellBounds expected;
  };
  const uint64_t checkerboard = 0xAA55AA55AA55AA55ULL;
  uint64_t diagonal = 0;
  for (int i = 0; i < 8; ++i)
    diagonal |= uint64_t{1} << (9 * i);
  const Case cases[] = {
      {"alive", ~uint64_t{0}, false, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}},
      {"checkerboard", checkerboard, false, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}},
      {"diagonal", diagonal, true, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    auto store = std::make_shared<HashLife>(life_rule_table(e.get()));
    HashLife::Node n = store->leaf(c.leaf);
    for (int level = kLeafLevel; level < kPlaneLevel; ++level) {
      const HashLife::Node none = store->empty(level);
      n = c.diagonal ? store->node(n, none, none, n) : store->node(n, n, n, n);
    }
    life_set_vast(e.get(), std::make_shared<const PlaneRoot>(store, n));
    CellBounds bounds{};
    ASSERT_TRUE(life_live_bounds(e.get(), &bounds));
    EXPECT_EQ(bounds.min_x, c.expected.min_x);
    EXPECT_EQ(bounds.min_y, c.expected.min_y);
    EXPECT_EQ(bounds.max_x, c.expected.max_x);
    EXPECT_EQ(bounds.max_y, c.expected.max_y);
  }
  // A lone cell's box is the cell, wherever the tree puts it.
  Engine e;
  hold(e.get(), {{-77, 1234567}});
  CellBounds bounds{};
  ASSERT_TRUE(life_live_bounds(e.get(), &bounds));
  EXPECT_TRUE(bounds.min_x == -77 && bounds.max_x == -77 && bounds.min_y == 1234567 &&
              bounds.max_y == 1234567);
}

// A held plane at the 64-bit plane's corner cannot take a step: one generation and a run both
// say so and leave the canvas as it was.
TEST(Vast, AStepPastThe64BitPlaneSaysSoAndKeepsTheCanvas) {
  Engine e;
  auto store = std::make_shared<HashLife>(life_rule_table(e.get()));
  HashLife::Node root = store->empty(kPlaneLevel);
  for (auto [x, y] : pattern(kGlider, 0, 0))
    root = store->set(root, INT64_MAX - 2 + x, INT64_MAX - 2 + y, true);
  life_set_vast(e.get(), std::make_shared<const PlaneRoot>(store, root));
  const std::shared_ptr<const PlaneRoot> before = e->plane;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run ? "life_run" : "life_step");
    const AdvanceResult result = run ? life_run(e.get(), 10) : life_step(e.get());
    EXPECT_EQ(result.status, AdvanceStatus::kPlaneEdge);
    EXPECT_EQ(result.message, "Stopped: the pattern reached the edge of the 64-bit plane.");
    EXPECT_EQ(e->plane, before);
    EXPECT_EQ(e->generation, 0u);
    EXPECT_EQ(e->undo_count, 0);
    EXPECT_EQ(life_population(e.get()), 5u);
  }
}

// Turning a held plane back into tiles changes how the cells are stored, not what they are:
// "Equilibrium reached" stays as the jump left it, set or clear, whichever way the plane is
// flattened.
TEST(Vast, FlatteningKeepsEquilibriumAsTheJumpLeftIt) {
  struct Case {
    const char *name;
    std::vector<const char *> rows;
    int32_t equilibrium;
  };
  const Case cases[] = {{"block", {"OO", "OO"}, 1}, {"glider", kGlider, 0}};
  for (const Case &c : cases) {
    for (const bool by_rule : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (by_rule ? ", flattened as small" : ", flattened"));
      Engine e;
      set_cells(e.get(), pattern(c.rows, 5, 5));
      ASSERT_TRUE(life_advance(e.get(), 1000, with(AdvanceStore::kHashLife)).done());
      ASSERT_TRUE(life_is_vast(e.get()));
      ASSERT_EQ(e->equilibrium, c.equilibrium);
      const CellSet cells = live_cells(e.get());
      ASSERT_TRUE(by_rule ? store_flatten_if_small(e.get()) : life_flatten(e.get(), 1 << 30));
      ASSERT_FALSE(life_is_vast(e.get()));
      EXPECT_EQ(e->equilibrium, c.equilibrium);
      EXPECT_EQ(live_cells(e.get()), cells);
    }
  }
}

namespace {

// Every live cell of the canvas in 64-bit cells, whichever store holds it.
WideSet wide_cells(const LifeEngine *engine) {
  if (engine->plane) return wide_cells_of_plane(*engine->plane->store, engine->plane->root);
  return widened(live_cells(engine));
}

}  // namespace

// The tiles' 32-bit plane has edges, the canvas none: a pattern the tiles step up to an edge goes
// on past it as a held plane, by one step at a time, by runs and by advances forced onto the
// tiles, instead of coming back on the far side.
TEST(Vast, TilesHandAPatternAtThe32BitEdgeToThePlane) {
  // Each glider is turned to fly towards its edge (or corner), a few cells from it.
  auto glider = [](bool left, bool up, int64_t x, int64_t y) {
    WideSet cells;
    for (auto [cx, cy] : pattern(kGlider, 0, 0))
      cells.insert({x + (left ? 2 - cx : cx), y + (up ? 2 - cy : cy)});
    return cells;
  };
  struct Case {
    const char *name;
    WideSet cells;
  };
  const Case cases[] = {
      {"right", glider(false, false, INT32_MAX - 3, 100)},
      {"left", glider(true, false, int64_t{INT32_MIN} + 1, 100)},
      {"bottom", glider(false, false, 100, INT32_MAX - 3)},
      {"top", glider(false, true, 100, int64_t{INT32_MIN} + 1)},
      {"corner", glider(true, true, int64_t{INT32_MIN} + 1, int64_t{INT32_MIN} + 1)},
  };
  const RuleTable life = life_rule_table(Engine().get());
  enum class How { kStep, kRun, kForcedTiles, kAuto };
  for (const Case &c : cases) {
    for (How how : {How::kStep, How::kRun, How::kForcedTiles, How::kAuto}) {
      SCOPED_TRACE(std::string(c.name) + " by " + std::to_string(int(how)));
      Engine e;
      CellSet start;
      for (auto [x, y] : c.cells)
        start.insert({int32_t(x), int32_t(y)});
      set_cells(e.get(), start);
      ASSERT_FALSE(life_is_vast(e.get()));
      WideSet expected = c.cells;
      const int rounds = how == How::kStep ? 12 : 3;
      for (int round = 0; round < rounds; ++round) {
        const uint64_t n = how == How::kStep ? 1 : 9;
        if (how == How::kStep) {
          life_step(e.get());
        } else if (how == How::kRun) {
          life_run(e.get(), n);
        } else {
          ASSERT_TRUE(
              life_advance(e.get(), n,
                           with(how == How::kAuto ? AdvanceStore::kAuto : AdvanceStore::kTiles))
                  .done());
        }
        for (uint64_t g = 0; g < n; ++g)
          expected = reference_step(expected, life);
        ASSERT_EQ(wide_cells(e.get()), expected) << "round " << round;
        EXPECT_EQ(life_population(e.get()), 5u);
      }
    }
  }
}

// Cells far beyond the signed 32-bit plane are written, bounded, read at a scale, walked,
// selected, copied, stamped and moved at their own coordinates; before, the bounds were clamped
// to the 32-bit plane, the walks saw only its centre and a write beyond it was dropped.
TEST(Vast, CellsBeyondThe32BitPlaneAreAddressedAtTheirOwnCoordinates) {
  const int64_t kFar = int64_t{1} << 40, kEdge = int64_t{1} << 62;
  Engine e;
  life_set(e.get(), 3, 4, 1);
  life_checkpoint(e.get());
  life_set(e.get(), kFar, -kFar, 1);  // the tiles cannot hold it: the canvas becomes a plane
  ASSERT_TRUE(life_is_vast(e.get()));
  life_undo(e.get());
  EXPECT_FALSE(life_beyond_32_bits(e.get()));
  EXPECT_EQ(life_population(e.get()), 1u);
  life_set(e.get(), kFar, -kFar, 1);
  life_set(e.get(), -kEdge, kEdge, 1);
  life_set(e.get(), INT64_MAX, INT64_MIN, 1);  // the 64-bit plane's corner
  ASSERT_TRUE(life_beyond_32_bits(e.get()));
  const WideSet all = {{3, 4}, {kFar, -kFar}, {-kEdge, kEdge}, {INT64_MAX, INT64_MIN}};
  for (auto [x, y] : all)
    EXPECT_EQ(life_alive(e.get(), x, y), 1) << x << ", " << y;
  EXPECT_EQ(life_alive(e.get(), kFar + 1, -kFar), 0);

  CellBounds b{};
  ASSERT_TRUE(life_live_bounds(e.get(), &b));
  EXPECT_EQ(b.min_x, -kEdge);
  EXPECT_EQ(b.max_x, INT64_MAX);
  EXPECT_EQ(b.min_y, INT64_MIN);
  EXPECT_EQ(b.max_y, kEdge);

  WideSet walked;
  life_each_live_in(e.get(), b, [&](int64_t x, int64_t y) { walked.insert({x, y}); });
  EXPECT_EQ(walked, all);
  walked.clear();
  life_each_live_in(e.get(), {kFar - 1, -kFar - 1, kFar + 1, 5}, [&](int64_t x, int64_t y) {
    walked.insert({x, y});
  });
  EXPECT_EQ(walked, (WideSet{{kFar, -kFar}}));

  const IdentifyCells to_identify = life_identify_cells(e.get(), false);
  EXPECT_EQ(WideSet(to_identify.begin(), to_identify.end()), all);

  // Blocks of 2^60 and 2^41 cells: each cell lights its own block, the corner's the last.
  struct Case {
    BlockRect rect;
    std::vector<std::pair<int, int>> lit;  // (column, row) in the rectangle
  } cases[] = {
      {{-8, -8, 16, 16, 60}, {{8, 7}, {-4 + 8, 4 + 8}, {7 + 8, -8 + 8}, {8, 8}}},
      {{-1, -1, 3, 3, 41}, {{1, 1}, {1, 0}}},  // (0, 0) and (2^40, -2^40) lie in blocks 0, -1
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rect.shift);
    std::vector<uint8_t> expected(size_t(c.rect.cols) * size_t(c.rect.rows), 0);
    for (auto [i, j] : c.lit)
      expected[size_t(j) * size_t(c.rect.cols) + size_t(i)] = 1;
    EXPECT_EQ(life_live_blocks(e.get(), c.rect), expected);
  }

  // A selection there: its count, box and copy; the copy stamped further out and moved back.
  life_set(e.get(), kFar + 2, -kFar + 1, 1);
  for (int64_t dx = 0; dx < 3; ++dx)
    for (int64_t dy = 0; dy < 2; ++dy)
      life_select(e.get(), kFar + dx, -kFar + dy);
  EXPECT_TRUE(life_is_selected(e.get(), kFar + 2, -kFar + 1));
  EXPECT_FALSE(life_is_selected(e.get(), kFar + 3, -kFar));
  int64_t count = 0;
  ASSERT_TRUE(life_selection_bounds(e.get(), &count, &b));
  EXPECT_EQ(count, 6);
  EXPECT_EQ(b.min_x, kFar);
  EXPECT_EQ(b.max_y, -kFar + 1);
  std::vector<uint8_t> marks = life_selected_blocks(e.get(), {kFar, -kFar, 3, 2, 0});
  EXPECT_EQ(marks, std::vector<uint8_t>(6, 1));
  int rows = 0;
  PatternRows copy = life_copy_selection(e.get(), &rows);
  ASSERT_TRUE(copy);
  ASSERT_EQ(rows, 2);
  EXPECT_STREQ(copy[0], "O..");
  EXPECT_STREQ(copy[1], "..O");
  const IdentifyCells selected = life_identify_cells(e.get(), true);
  EXPECT_EQ(WideSet(selected.begin(), selected.end()),
            (WideSet{{kFar, -kFar}, {kFar + 2, -kFar + 1}}));
  life_stamp(e.get(), copy.get(), rows, -kEdge + 100, kEdge + 100, false);
  EXPECT_EQ(life_alive(e.get(), -kEdge + 99, kEdge + 99), 1);
  EXPECT_EQ(life_alive(e.get(), -kEdge + 101, kEdge + 100), 1);
  ASSERT_TRUE(life_move_selection(e.get(), -kFar, kFar));
  EXPECT_EQ(life_alive(e.get(), 0, 0), 1);
  EXPECT_EQ(life_alive(e.get(), 2, 1), 1);
  EXPECT_EQ(life_alive(e.get(), kFar, -kFar), 0);
  EXPECT_TRUE(life_is_selected(e.get(), 2, 1));
  EXPECT_TRUE(e->far_selected.empty());
  // Moved past the 64-bit plane's edge, cells are lost, not wrapped.
  life_unselect(e.get());
  life_select(e.get(), INT64_MAX, INT64_MIN);
  ASSERT_TRUE(life_move_selection(e.get(), 1, 0));
  EXPECT_EQ(life_alive(e.get(), INT64_MIN, INT64_MIN), 0);
  EXPECT_EQ(life_alive(e.get(), INT64_MAX, INT64_MIN), 0);
}
