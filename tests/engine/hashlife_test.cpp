// The quadtree store against the tile step and against a brute-force stepper of any rule
// table: the same cells for every step size, at the plane's edges, under a tight budget.
#include <map>
#include <random>

#include "engine_fixture.h"
#include "hashlife.h"
#include "rule.h"

namespace {

// Checks the quadtree store by two routes. Pair runs whole engines side by side through
// life_advance, one forced onto the quadtree and one onto tiles, and compares cells, population,
// generation and equilibrium. The other route works on HashLife directly: plane_of builds a root
// from a cell set, advance returns a new root, and cells_of_plane reads it back for comparison
// with reference_step or with a position known by arithmetic. Coordinates are added and subtracted
// as unsigned numbers, because the plane's edges meet and signed overflow would be undefined.
const std::vector<const char *> kGosperGun = {
    "........................O...........", "......................O.O...........",
    "............OO......OO............OO", "...........O...O....OO............OO",
    "OO........O.....O...OO..............", "OO........O...O.OO....O.O...........",
    "..........O.....O.......O...........", "...........O...O....................",
    "............OO......................"};
const std::vector<const char *> kLightweightShip = {".O..O", "O....", "O...O", "OOOO."};
const std::vector<const char *> kAcorn = {".O.....", "...O...", "OO..OOO"};

// Turns tiles of 64 × 64 cells back into coordinates: bit c of rows[r] is the cell c columns right
// of and r rows below the tile's corner. For a tile at x = -64, column 63 gives -1.
CellSet cells_of_plane(HashLife *store, HashLife::Node root) {
  CellSet cells;
  store->each_tile(root, [&](uint64_t key, const CellTile &tile) {
    const auto x0 = uint32_t(CellTiles::tile_x(key)), y0 = uint32_t(CellTiles::tile_y(key));
    for (uint32_t r = 0; r < 64; ++r) {
      for (uint32_t c = 0; c < 64; ++c) {
        if (tile.rows[r] >> c & 1) cells.insert({int32_t(x0 + c), int32_t(y0 + r)});
      }
    }
  });
  return cells;
}

// Setting a cell yields another root and leaves the old one as it was, so the result has to be
// carried through the loop.
HashLife::Node plane_of(HashLife *store, const CellSet &cells) {
  HashLife::Node root = store->empty(kPlaneLevel);
  for (auto [x, y] : cells)
    root = store->set(root, x, y, true);
  return root;
}

// One generation of any rule table on the plane whose edges meet, cell by cell.
CellSet reference_step(const CellSet &live, const RuleTable &rule) {
  // Work goes from live cells outwards: a live cell marks itself in the nine neighbourhoods that
  // contain it. Cells far from life are never looked up, so the result is right only for rules
  // that keep an empty neighbourhood dead.
  std::map<Cell, uint32_t> neighbourhoods;
  for (auto [x, y] : live) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        // Seen from this cell, the live one lies at offset (dx, dy), hence the subtraction. Below
        // INT32_MIN it wraps to INT32_MAX.
        const Cell at{int32_t(uint32_t(x) - uint32_t(dx)), int32_t(uint32_t(y) - uint32_t(dy))};
        // Bits run row by row from the top left, with the cell itself at bit 4. A live (5, 5) is
        // the top-left neighbour of (6, 6) and sets bit 0 there.
        neighbourhoods[at] |= 1u << ((dy + 1) * 3 + (dx + 1));
      }
    }
  }
  CellSet next;
  for (auto [cell, n] : neighbourhoods) {
    if (rule.next(n)) next.insert(cell);
  }
  return next;
}

CellSet random_cells(std::mt19937 *rng, int32_t x0, int32_t y0, int side, double density) {
  CellSet cells;
  std::bernoulli_distribution alive(density);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      if (alive(*rng)) {
        // A square may start near INT32_MAX and continue at INT32_MIN.
        cells.insert({int32_t(uint32_t(x0) + uint32_t(x)), int32_t(uint32_t(y0) + uint32_t(y))});
      }
    }
  }
  return cells;
}

// Two engines with the same board: one advanced by the quadtree, one by tiles.
struct Pair {
  Engine hashlife, tiles;
  void set(const CellSet &cells) {
    set_cells(hashlife.get(), cells);
    set_cells(tiles.get(), cells);
  }
  void rule(int32_t survival_min, int32_t survival_max, int32_t birth) {
    for (LifeEngine *e : {hashlife.get(), tiles.get()}) {
      e->survival_min = survival_min;
      e->survival_max = survival_max;
      e->birth_count = birth;
    }
  }
  // A failed ASSERT leaves only this method, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
  // before comparing boards that did not advance equally.
  void advance(uint64_t generations) {
    AdvanceControl quadtree, stepped;
    quadtree.store = AdvanceStore::kHashLife;
    stepped.store = AdvanceStore::kTiles;
    ASSERT_TRUE(life_advance(hashlife.get(), generations, quadtree).done());
    ASSERT_TRUE(life_advance(tiles.get(), generations, stepped).done());
  }
  void expect_same(const std::string &what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(live_cells(hashlife.get()), live_cells(tiles.get()));
    EXPECT_EQ(life_population(hashlife.get()), life_population(tiles.get()));
    EXPECT_EQ(hashlife->generation, tiles->generation);
    EXPECT_EQ(hashlife->equilibrium, tiles->equilibrium);
  }
};

}  // namespace

// Step sizes of every kind, on patterns where faults hide: a methuselah, a gun, a soup beside the
// window, spaceships crossing the plane's edges and a pattern on all four corners at once.
TEST(HashLife, SameCellsAsTheTileStep) {
  struct Case {
    const char *name;
    CellSet cells;
    std::vector<uint64_t> steps;
  };
  std::mt19937 rng(22);
  CellSet corners;
  // Both squares straddle the point where the plane's corners meet: starting 6 before INT32_MAX,
  // 12 cells cover the last 7 coordinates and the first 5 from INT32_MIN.
  for (auto [x, y] : std::vector<Cell>{{INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}}) {
    for (auto cell :
         random_cells(&rng, int32_t(uint32_t(x) - 6), int32_t(uint32_t(y) - 6), 12, 0.4))
      corners.insert(cell);
  }
  const Case cases[] = {
      {"R-pentomino through its settling",
       pattern({".OO", "OO.", ".O."}, 40, 30),
       {1, 2, 3, 4, 5, 8, 16, 100, 128, 1000}},
      {"acorn beyond the window", pattern(kAcorn, -300, 500), {7, 64, 333, 1024}},
      {"Gosper gun", pattern(kGosperGun, 10, 10), {30, 31, 256, 500}},
      {"soup across the window's edge", random_cells(&rng, 120, 70, 80, 0.3), {1, 9, 64, 200}},
      {"glider across both edges of the plane",
       pattern(kGlider, INT32_MAX - 20, INT32_MAX - 20),
       {2, 40, 63}},
      {"spaceship across the left edge",
       pattern(kLightweightShip, INT32_MIN + 30, 0),
       {16, 32, 100}},
      {"cells on opposite corners", corners, {1, 2, 4, 37, 64}},
  };
  for (const Case &c : cases) {
    Pair pair;
    pair.set(c.cells);
    // The steps add up on one board. The R-pentomino reaches generation 1267, past its settling at
    // 1103; the glider gets 105 generations, about 26 cells, enough to cross an edge some 20 cells
    // away.
    for (uint64_t n : c.steps) {
      ASSERT_NO_FATAL_FAILURE(pair.advance(n));
      pair.expect_same(std::string(c.name) + " at " + std::to_string(pair.tiles->generation));
    }
  }
}

TEST(HashLife, SameCellsUnderOtherRules) {
  struct Case {
    int32_t survival_min, survival_max, birth;
  };
  // The table includes extremes: with survival 0 to 8 no cell ever dies, and with 0 to 0 only
  // cells without neighbours stay.
  const Case rules[] = {{2, 3, 6}, {1, 5, 3}, {0, 8, 2}, {4, 8, 3}, {0, 0, 1}};
  std::mt19937 rng(5);
  for (const Case &r : rules) {
    Pair pair;
    pair.rule(r.survival_min, r.survival_max, r.birth);
    pair.set(random_cells(&rng, -20, -20, 40, 0.35));
    for (uint64_t n : {1, 3, 4, 17, 64}) {
      ASSERT_NO_FATAL_FAILURE(pair.advance(n));
      pair.expect_same("S" + std::to_string(r.survival_min) + "-" + std::to_string(r.survival_max) +
                       " B" + std::to_string(r.birth) + " at " +
                       std::to_string(pair.tiles->generation));
    }
  }
}

// Tables that no birth and survival counts describe: the leaves take the table as it is.
TEST(HashLife, AnyRuleTableAgainstACellByCellStep) {
  std::mt19937 rng(21);
  for (int trial = 0; trial < 6; ++trial) {
    RuleTable rule;
    // Entry 0 is skipped so that empty space stays empty; reference_step could not follow a rule
    // that fills it.
    for (uint32_t n = 1; n < kNeighbourhoods; ++n)
      rule.set(n, rng() % 3 == 0);
    SCOPED_TRACE(trial);
    HashLife store(rule);
    // Odd trials start 10 columns before the right edge, so 11 of the 20 columns lie before it and
    // 9 wrap to the left side.
    CellSet cells = random_cells(&rng, trial % 2 ? INT32_MAX - 10 : -10, -10, 20, 0.3);
    HashLife::Node root = plane_of(&store, cells);
    uint64_t generation = 0;
    for (uint64_t n : {1, 2, 1, 4, 3, 8}) {
      AdvanceResult result;
      root = store.advance(root, n, {}, &result);
      // A failed advance returns kNone, which must not be used as a root.
      ASSERT_NE(root, HashLife::kNone);
      for (uint64_t g = 0; g < n; ++g)
        cells = reference_step(cells, rule);
      generation += n;
      ASSERT_EQ(cells_of_plane(&store, root), cells) << "generation " << generation;
      EXPECT_EQ(store.population(root), cells.size());
    }
  }
}

// Jumps beyond 2^31 go round the plane: a glider moves one cell diagonally every 4
// generations, so 2^32 generations take it 2^30 cells along and 2^34 bring it home.
TEST(HashLife, JumpsRoundThePlane) {
  // The temporary engine only supplies the default rule and is gone after this declaration.
  HashLife store(life_rule_table(Engine().get()));
  const CellSet glider = pattern(kGlider, 5, -7);
  const HashLife::Node start = plane_of(&store, glider);
  struct Case {
    uint64_t generations;
    int32_t moved;
  };
  // Distance is generations / 4 modulo 2^32: 2^31 gives 2^29, four extra generations give one
  // extra cell, and 2^62 gives 2^60, a whole number of rounds.
  const Case cases[] = {{uint64_t{1} << 31, 1 << 29},
                        {uint64_t{1} << 32, 1 << 30},
                        {(uint64_t{1} << 32) + 4, (1 << 30) + 1},
                        {uint64_t{1} << 34, 0},
                        {uint64_t{1} << 62, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.generations);
    AdvanceResult result;
    // Every jump begins from the same start node, which earlier advances must leave valid.
    const HashLife::Node end = store.advance(start, c.generations, {}, &result);
    ASSERT_NE(end, HashLife::kNone) << result.message;
    EXPECT_EQ(cells_of_plane(&store, end), shifted(glider, c.moved, c.moved));
  }
}

TEST(HashLife, CellsAndTilesRoundTrip) {
  HashLife store(life_rule_table(Engine().get()));
  // The set covers both sides of a tile border (63 and 64), negative coordinates and the ends of
  // the range.
  const CellSet cells = {{0, 0},         {-1, -1},         {63, 64},     {INT32_MAX, INT32_MIN},
                         {INT32_MIN, 7}, {-64, INT32_MAX}, {1000000, -5}};
  const HashLife::Node root = plane_of(&store, cells);
  EXPECT_EQ(cells_of_plane(&store, root), cells);
  EXPECT_EQ(store.population(root), cells.size());
  for (auto [x, y] : cells) {
    EXPECT_TRUE(store.alive(root, x, y));
    // No cell in the set has a live right neighbour, even when INT32_MAX + 1 wraps round, so a
    // lookup off by one column would show.
    EXPECT_FALSE(store.alive(root, int32_t(uint32_t(x) + 1), y));
  }
  std::vector<CellTiles::Slot> tiles;
  store.each_tile(root, [&](uint64_t key, const CellTile &tile) {
    // The callback gets a reference while a slot needs a shared pointer, so the tile is copied.
    auto copy = std::make_shared<CellTile>(tile);
    tiles.push_back({key, copy, 1});
  });
  EXPECT_EQ(store.plane(tiles), root) << "equal planes are one node";
  // (9, 9) starts dead, so setting and clearing it must lead back to the identical node, not
  // merely to an equal plane.
  EXPECT_EQ(store.set(store.set(root, 9, 9, true), 9, 9, false), root);
}

// A budget far below what a growing pattern needs: the nodes are collected and the step split
// until the result is the same as with room to spare; with too little even for the pattern,
// the engine keeps its board.
TEST(HashLife, TightBudgetsCollectOrFail) {
  Pair pair;
  pair.set(pattern(kAcorn, 0, 0));
  AdvanceControl tight;
  tight.store = AdvanceStore::kHashLife;
  // 3 MiB for 5000 generations, during which the acorn is still growing; it settles at 5206.
  tight.memory_budget = 3 << 20;
  ASSERT_TRUE(life_advance(pair.hashlife.get(), 5000, tight).done());
  AdvanceControl stepped;
  stepped.store = AdvanceStore::kTiles;
  ASSERT_TRUE(life_advance(pair.tiles.get(), 5000, stepped).done());
  pair.expect_same("acorn at 5000 in 3 MB");

  Engine e;
  // The generator is a temporary that lives until the end of this statement, long enough for the
  // call to draw from it.
  set_cells(e.get(), random_cells(std::make_unique<std::mt19937>(3).get(), 0, 0, 300, 0.5));
  const CellSet before = live_cells(e.get());
  // 100 KiB is too little for about 45,000 scattered cells, so collecting nodes and splitting the
  // step cannot help.
  tight.memory_budget = 100 << 10;
  AdvanceResult result = life_advance(e.get(), 1000, tight);
  EXPECT_EQ(result.status, AdvanceStatus::kOverBudget);
  EXPECT_NE(result.message.find("memory budget"), std::string::npos) << result.message;
  EXPECT_EQ(live_cells(e.get()), before);
  EXPECT_EQ(e->generation, 0u);
  // A failed advance must not leave an undo entry, or the next undo would appear to do nothing.
  EXPECT_EQ(e->undo_count, 0);
}

TEST(HashLife, CancelledJumpKeepsTheBoard) {
  Engine e;
  set_cells(e.get(), pattern(kAcorn, 0, 0));
  // The flag is already up before the call, so the outcome does not depend on timing.
  std::atomic<bool> cancel{true};
  AdvanceControl control;
  control.store = AdvanceStore::kHashLife;
  control.cancel = &cancel;
  const CellSet before = live_cells(e.get());
  EXPECT_EQ(life_advance(e.get(), uint64_t{1} << 40, control).status, AdvanceStatus::kCancelled);
  EXPECT_EQ(live_cells(e.get()), before);
  EXPECT_EQ(e->generation, 0u);
  // The control holds the flag's address, so lowering it here is enough to reuse the same control,
  // and the engine must still work after the cancelled jump.
  cancel = false;
  ASSERT_TRUE(life_advance(e.get(), 5206, control).done());
  EXPECT_EQ(life_population(e.get()), 633u) << "the acorn's final population";
}
