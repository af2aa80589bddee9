// The quadtree store against the tile step and against a brute-force stepper of any rule
// table: the same cells for every step size, at the plane's edges, under a tight budget.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <thread>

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

HashLife::Node wide_plane_of(HashLife *store, const WideSet &cells) {
  HashLife::Node root = store->empty(kPlaneLevel);
  for (auto [x, y] : cells)
    root = store->set(root, x, y, true);
  return root;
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

// A wrong result can send an advance round without end: past this bound it is cancelled, so
// that a fault fails in seconds rather than at the suite's timeout.
constexpr auto kAdvanceBound = std::chrono::seconds(20);

// Raises its flag once the bound passes, unless it is destroyed first.
class Deadline {
 public:
  explicit Deadline(std::chrono::seconds bound)
      : watch_([this, bound] {
          std::unique_lock lock(mutex_);
          if (!finished_.wait_for(lock, bound, [this] { return over_; })) expired_ = true;
        }) {}
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      over_ = true;
    }
    finished_.notify_one();
    watch_.join();
  }
  const std::atomic<bool> *flag() const { return &expired_; }

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  bool over_ = false;
  std::atomic<bool> expired_{false};
  std::thread watch_;  // last: it starts once the rest is made
};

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
  void advance(uint64_t generations, uint64_t memory_budget = 0) {
    const Deadline deadline(kAdvanceBound);
    AdvanceControl quadtree, stepped;
    quadtree.store = AdvanceStore::kHashLife;
    quadtree.memory_budget = memory_budget;
    stepped.store = AdvanceStore::kTiles;
    quadtree.cancel = stepped.cancel = deadline.flag();
    const AdvanceResult jumped = life_advance(hashlife.get(), generations, quadtree);
    ASSERT_TRUE(jumped.done()) << jumped.message;
    const AdvanceResult walked = life_advance(tiles.get(), generations, stepped);
    ASSERT_TRUE(walked.done()) << walked.message;
  }
  void advance_tiles(uint64_t generations) {
    AdvanceControl stepped;
    stepped.store = AdvanceStore::kTiles;
    ASSERT_TRUE(life_advance(tiles.get(), generations, stepped).done());
  }
  void set_rule(const char *notation) {
    LifeRule rule;
    ASSERT_TRUE(life_parse_rule(notation, &rule)) << notation;
    life_set_rule(hashlife.get(), rule);
    life_set_rule(tiles.get(), rule);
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

// Step sizes of every kind, on patterns where faults hide: a methuselah, a gun and a soup beside
// the window.
TEST(HashLife, SameCellsAsTheTileStep) {
  struct Case {
    const char *name;
    CellSet cells;
    std::vector<uint64_t> steps;
  };
  std::mt19937 rng(22);
  const Case cases[] = {
      {"R-pentomino through its settling",
       pattern({".OO", "OO.", ".O."}, 40, 30),
       {1, 2, 3, 4, 5, 8, 16, 100, 128, 1000}},
      {"acorn beyond the window", pattern(kAcorn, -300, 500), {7, 64, 333, 1024}},
      {"Gosper gun", pattern(kGosperGun, 10, 10), {30, 31, 256, 500}},
      {"soup across the window's edge", random_cells(&rng, 120, 70, 80, 0.3), {1, 9, 64, 200}},
  };
  for (const Case &c : cases) {
    Pair pair;
    pair.set(c.cells);
    for (uint64_t n : c.steps) {
      ASSERT_NO_FATAL_FAILURE(pair.advance(n));
      pair.expect_same(std::string(c.name) + " at " + std::to_string(pair.tiles->generation));
    }
  }
}

// One store through many jumps of lengths that are no power of two, against a second store
// that takes each length a power of two at a time: the results each length keeps are found
// again by later jumps whose lengths share its low bits, and once the store runs out of keys
// for lengths they are forgotten and made afresh, never read under another length. A gun's
// phases and a settled soup's oscillators tell the lengths apart.
TEST(HashLife, ManyJumpLengthsInOneStore) {
  const RuleTable life = life_rule_table(Engine().get());
  HashLife jumped(life), by_powers(life);
  std::mt19937 rng(7);
  CellSet start = random_cells(&rng, -30, -30, 60, 0.35);
  start.merge(pattern(kGosperGun, 200, -100));
  HashLife::Node a = plane_of(&jumped, start), b = plane_of(&by_powers, start);
  jumped.pin(a);
  by_powers.pin(b);
  auto advance = [](HashLife *store, HashLife::Node *root, uint64_t n) {
    AdvanceResult result;
    const HashLife::Node next = store->advance(*root, n, {}, &result);
    ASSERT_NE(next, HashLife::kNone) << result.message;
    store->pin(next);
    store->unpin(*root);
    *root = next;
  };
  uint64_t generation = 0;
  for (int i = 0; i < 60; ++i) {
    const uint64_t n = 1000 + rng() % (uint64_t{1} << (6 + i % 7));
    ASSERT_NO_FATAL_FAILURE(advance(&jumped, &a, n));
    for (int j = 0; j < 64; ++j) {
      if (n >> j & 1) {
        ASSERT_NO_FATAL_FAILURE(advance(&by_powers, &b, uint64_t{1} << j));
      }
    }
    generation += n;
    ASSERT_EQ(cells_of_plane(&jumped, a), cells_of_plane(&by_powers, b))
        << "after a jump of " << n << " to " << generation;
    if (i % 16 == 15) jumped.collect();
  }
  jumped.unpin(a);
  by_powers.unpin(b);
}

// A store keeps results for kJumpKeys lengths that are no power of two at once. A jump of 11
// keeps the gun's nodes under two keys (for 11 and for the 3 its lower levels take); lengths of
// two powers of two on another pattern, one key each, take all the others; a jump of 13 from the
// gun then starts the keys afresh, and must not read what was kept for 11 as its own.
TEST(HashLife, KeysForLengthsAreMadeAfreshWhenTheyRunOut) {
  HashLife store(life_rule_table(Engine().get()));
  const HashLife::Node gun = plane_of(&store, pattern(kGosperGun, 0, 0));
  const HashLife::Node blinker = plane_of(&store, pattern({"OOO"}, 5000, 5000));
  store.pin(gun);
  store.pin(blinker);
  auto advance = [&](HashLife::Node root, uint64_t n) {
    AdvanceResult result;
    const HashLife::Node next = store.advance(root, n, {}, &result);
    EXPECT_NE(next, HashLife::kNone) << result.message;
    return next;
  };
  advance(gun, 11);
  size_t lengths = 2;
  for (int high = 4; lengths < HashLife::kJumpKeys; ++high) {
    for (int low = 0; low < high && lengths < HashLife::kJumpKeys; ++low, ++lengths)
      advance(blinker, (uint64_t{1} << high) + (uint64_t{1} << low));
  }
  const HashLife::Node jumped = advance(gun, 13);
  store.pin(jumped);
  const HashLife::Node stepped = advance(advance(advance(gun, 8), 4), 1);
  ASSERT_NE(jumped, HashLife::kNone);
  ASSERT_NE(stepped, HashLife::kNone);
  EXPECT_EQ(cells_of_plane(&store, jumped), cells_of_plane(&store, stepped));
  store.unpin(jumped);
  store.unpin(gun);
  store.unpin(blinker);
}

// A pattern that fills its square and spreads at nearly the speed of light, jumped by lengths
// just past a power of two: the square it is advanced in must leave room for all of them.
TEST(HashLife, JumpsJustPastAPowerOfTwoLeaveRoomForTheLightCone) {
  std::mt19937 rng(3);
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(pair.set_rule("B2/S"));
  pair.set(random_cells(&rng, -32, -32, 64, 0.2));
  for (uint64_t n : {33, 17, 40, 63}) {
    ASSERT_NO_FATAL_FAILURE(pair.advance(n));
    pair.expect_same("seeds at " + std::to_string(pair.tiles->generation));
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
    for (uint32_t n = 1; n < kNeighbourhoods; ++n)
      rule.set(n, rng() % 3 == 0);
    SCOPED_TRACE(trial);
    HashLife store(rule);
    WideSet cells = widened(random_cells(&rng, -10, -10, 20, 0.3));
    HashLife::Node root = wide_plane_of(&store, cells);
    uint64_t generation = 0;
    for (uint64_t n : {1, 2, 1, 4, 3, 8}) {
      AdvanceResult result;
      root = store.advance(root, n, {}, &result);
      ASSERT_NE(root, HashLife::kNone);
      for (uint64_t g = 0; g < n; ++g)
        cells = reference_step(cells, rule);
      generation += n;
      ASSERT_EQ(wide_cells_of_plane(store, root), cells) << "generation " << generation;
      EXPECT_EQ(store.population(root), cells.size());
    }
  }
}

// Rules judged by their neighbours' count advance the leaves in bit planes, the others by the
// table of 4 × 4 blocks: both against a cell-by-cell step, for each of the 1 to 4 generations a
// leaf takes at once, from random squares that cross the leaves' edges, sparse and dense.
TEST(HashLife, LeafStepsOfEveryKindOfRuleAgainstACellByCellStep) {
  const char *rules[] = {"B3/S23",
                         "B36/S23",
                         "B3678/S34678",
                         "B2/S0",
                         "B1/S012345678",
                         "B12345678/S8",
                         "B8/S",
                         "B3/S",
                         "B2-a/S12",
                         "B37/S2-i34q",
                         "B2aei3r4kn5jnr6k/S2ai3k4iknqr5r6ai"};
  std::mt19937 rng(33);
  for (const char *notation : rules) {
    LifeRule parsed;
    ASSERT_TRUE(life_parse_rule(notation, &parsed)) << notation;
    const RuleTable rule = life_rule_table(parsed);
    for (double density : {0.25, 0.6}) {
      SCOPED_TRACE(std::string(notation) + " at density " + std::to_string(density));
      HashLife store(rule);
      const WideSet start = widened(random_cells(&rng, -13, -7, 22, density));
      const HashLife::Node root = wide_plane_of(&store, start);
      store.pin(root);
      WideSet expected = start;
      for (uint64_t n = 1; n <= 4; ++n) {
        expected = reference_step(expected, rule);
        AdvanceResult result;
        const HashLife::Node next = store.advance(root, n, {}, &result);
        ASSERT_NE(next, HashLife::kNone) << result.message;
        EXPECT_EQ(wide_cells_of_plane(store, next), expected) << n << " generations";
      }
      store.unpin(root);
    }
  }
}

// The plane has no edge: patterns across the 32-bit plane's edges and corners go on beyond them,
// cell for cell as a plane without edges steps them.
TEST(HashLife, PatternsCrossThe32BitEdgesAsOnAPlaneWithoutEdges) {
  struct Case {
    const char *name;
    CellSet cells;
    std::vector<uint64_t> steps;
  };
  std::mt19937 rng(22);
  CellSet corners;
  for (auto [x, y] : std::vector<Cell>{{INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}}) {
    for (auto cell :
         random_cells(&rng, int32_t(uint32_t(x) - 6), int32_t(uint32_t(y) - 6), 12, 0.4))
      corners.insert(cell);
  }
  const Case cases[] = {
      {"glider across both edges of the plane",
       pattern(kGlider, INT32_MAX - 20, INT32_MAX - 20),
       {2, 40, 63}},
      {"spaceship across the left edge",
       pattern(kLightweightShip, INT32_MIN + 30, 0),
       {16, 32, 100}},
      {"cells on opposite corners", corners, {1, 2, 4, 37, 64}},
  };
  const RuleTable life = life_rule_table(Engine().get());
  for (const Case &c : cases) {
    HashLife store(life);
    WideSet cells = widened(c.cells);
    HashLife::Node root = wide_plane_of(&store, cells);
    uint64_t generation = 0;
    for (uint64_t n : c.steps) {
      AdvanceResult result;
      root = store.advance(root, n, {}, &result);
      ASSERT_NE(root, HashLife::kNone) << result.message;
      for (uint64_t g = 0; g < n; ++g)
        cells = reference_step(cells, life);
      generation += n;
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(generation));
      ASSERT_EQ(wide_cells_of_plane(store, root), cells);
      EXPECT_EQ(store.exact_population(root), cells.size());
      for (auto [x, y] : cells)
        EXPECT_TRUE(store.alive(root, x, y));
    }
  }
}

// A glider moves one cell diagonally every 4 generations: long jumps carry it beyond the 32-bit
// plane and on to the edge of the 64-bit one, where the advance stops and says so.
TEST(HashLife, JumpsCarryAGliderToTheEdgeOfThe64BitPlane) {
  HashLife store(life_rule_table(Engine().get()));
  const WideSet glider = widened(pattern(kGlider, 5, -7));
  const HashLife::Node start = wide_plane_of(&store, glider);
  auto moved = [&](int64_t by) {
    WideSet cells;
    for (auto [x, y] : glider)
      cells.insert({x + by, y + by});
    return cells;
  };
  for (int k : {31, 32, 34, 40, 62}) {
    SCOPED_TRACE(k);
    AdvanceResult result;
    const HashLife::Node end = store.advance(start, uint64_t{1} << k, {}, &result);
    ASSERT_NE(end, HashLife::kNone) << result.message;
    EXPECT_EQ(wide_cells_of_plane(store, end), moved(int64_t{1} << (k - 2)));
    EXPECT_EQ(store.beyond_tiles(end), k > 32);
  }
  // Near the 64-bit plane's corner, 50 cells along pass its edge...
  const HashLife::Node near_edge = wide_plane_of(&store, moved(INT64_MAX - 40));
  AdvanceResult result;
  EXPECT_EQ(store.advance(near_edge, 200, {}, &result), HashLife::kNone);
  EXPECT_EQ(result.status, AdvanceStatus::kPlaneEdge);
  EXPECT_EQ(result.message, "Stopped: the pattern reached the edge of the 64-bit plane.");
  // ... while one that stays inside it goes to the last cell.
  const HashLife::Node at_edge = store.advance(near_edge, 4 * 32, {}, &result);
  ASSERT_NE(at_edge, HashLife::kNone) << result.message;
  EXPECT_EQ(store.level(at_edge), kMaxPlaneLevel);
  EXPECT_EQ(wide_cells_of_plane(store, at_edge), moved(INT64_MAX - 40 + 32));
}

// Counts past 2^64 are exact, and their text groups the digits.
TEST(HashLife, PopulationsPast64BitsAreExact) {
  HashLife store(life_rule_table(Engine().get()));
  HashLife::Node full = store.leaf(~uint64_t{0});
  for (int level = kLeafLevel; level < 40; ++level)
    full = store.node(full, full, full, full);
  const HashLife::Node e = store.empty(40);
  const HashLife::Node plane = store.node(full, e, e, full);  // 2^81 cells
  EXPECT_EQ(store.population(plane), ~uint64_t{0});
  EXPECT_EQ(store.exact_population(plane), CellCount{1} << 81);
  EXPECT_EQ(store.exact_population(store.node(plane, plane, plane, store.empty(41))),
            CellCount{3} << 81);
  // Counts too large for a node's own field, between 32 and 64 bits, before and after a
  // collection forgets the ones it kept aside.
  HashLife::Node wide = store.leaf(~uint64_t{0});
  for (int level = kLeafLevel; level < 20; ++level)
    wide = store.node(wide, wide, wide, wide);
  const HashLife::Node three = store.node(wide, wide, wide, store.empty(20));  // 3 · 2^40 cells
  store.pin(plane);
  store.pin(three);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    EXPECT_EQ(store.population(wide), uint64_t{1} << 40);
    EXPECT_EQ(store.population(three), uint64_t{3} << 40);
    EXPECT_EQ(store.population(store.child(wide, 0)), uint64_t{1} << 38);
    EXPECT_EQ(store.exact_population(plane), CellCount{1} << 81);
    store.collect();
  }
  EXPECT_EQ(cell_count_text(CellCount{1} << 81), "2417851639229258349412352");
  EXPECT_EQ(cell_count_text(CellCount{1} << 81, ","), "2,417,851,639,229,258,349,412,352");
  EXPECT_EQ(cell_count_text(0, ","), "0");
  EXPECT_EQ(cell_count_text(999, ","), "999");
  EXPECT_EQ(cell_count_text(1000, "\u202f"), "1\u202f000");
  EXPECT_EQ(cell_count_text(~CellCount{0}), "340282366920938463463374607431768211455");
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

// The engine's store lives on from jump to jump, across rule changes too: what it memoised
// under one rule must never answer for another. A soup's ash repeats the same nodes from one
// jump to the next, so a stale result would be found.
TEST(HashLife, OneStoreAcrossRuleChangesForgetsTheOldRule) {
  std::mt19937 rng(9);
  Pair pair;
  pair.set(random_cells(&rng, -30, -30, 60, 0.4));
  ASSERT_NO_FATAL_FAILURE(pair.advance(300));
  const std::shared_ptr<HashLife> store = pair.hashlife->plane->store;
  const struct {
    const char *rule;
    uint64_t generations;
  } jumps[] = {
      {"B36/S23", 200}, {"B3/S23", 150}, {"B3678/S34678", 100}, {"B2-a/S12", 60}, {"B3/S23", 100}};
  for (const auto &jump : jumps) {
    ASSERT_NO_FATAL_FAILURE(pair.set_rule(jump.rule));
    ASSERT_NO_FATAL_FAILURE(pair.advance(jump.generations));
    pair.expect_same(std::string(jump.rule) + " at " + std::to_string(pair.tiles->generation));
    ASSERT_TRUE(pair.hashlife->plane);
    EXPECT_EQ(pair.hashlife->plane->store, store) << "the same store across the rule change";
  }
}

// Advances of different sizes in one store whose budget forces collections between and within
// them: a cached link to a collected node must never be followed.
TEST(HashLife, OneStoreUnderATightBudgetAcrossAdvances) {
  std::mt19937 rng(31);
  Pair pair;
  pair.set(pattern(kAcorn, 0, 0));
  pair.set(pattern(kGosperGun, -200, 90));
  pair.set(random_cells(&rng, 150, -120, 50, 0.35));
  for (uint64_t n : {1000, 1, 333, 2048, 64, 1500, 7}) {
    ASSERT_NO_FATAL_FAILURE(pair.advance(n, 3 << 20));
    pair.expect_same("at " + std::to_string(pair.tiles->generation));
  }
}

// One power-of-two step of patterns that outgrow the budget many times over: the store is
// collected in the middle of the step, keeping the frames' work and the results that fit, and
// ends where the tiles end.
TEST(HashLife, AStepThatFillsItsBudgetIsCollectedWithinIt) {
  std::mt19937 rng(5);
  const struct {
    const char *what;
    CellSet cells;
    uint64_t generations, budget;
  } cases[] = {
      {"acorn", pattern(kAcorn, 0, 0), 4096, 2 << 20},
      {"soup", random_cells(&rng, -60, -60, 120, 0.4), 2048, 3 << 20},
      {"gun beside a soup",
       [&] {
         CellSet cells = pattern(kGosperGun, -100, 40);
         const CellSet soup = random_cells(&rng, 20, -30, 60, 0.35);
         cells.insert(soup.begin(), soup.end());
         return cells;
       }(),
       8192, 3 << 20},
  };
  for (const auto &c : cases) {
    Pair pair;
    pair.set(c.cells);
    ASSERT_NO_FATAL_FAILURE(pair.advance(c.generations, c.budget));
    pair.expect_same(c.what);
    ASSERT_TRUE(pair.hashlife->plane);
    const HashLife &store = *pair.hashlife->plane->store;
    EXPECT_GT(store.collections(), 0u) << c.what;
    EXPECT_LE(store.used_bytes(), c.budget) << c.what;
  }
}

// Cancel raised at many moments of advances that collect their store all the time, inside
// collections too: each advance stops, and the store steps on from the same root to the cells
// the tiles reach.
TEST(HashLife, CancelAtAnyMomentLeavesTheStoreSound) {
  std::mt19937 rng(12);
  const CellSet soup = random_cells(&rng, -80, -80, 160, 0.4);
  constexpr uint64_t kGenerations = 1 << 13;
  Pair reference;
  reference.set(soup);
  ASSERT_NO_FATAL_FAILURE(reference.advance_tiles(kGenerations));
  const CellSet expected = live_cells(reference.tiles.get());
  for (int micros : {0, 100, 300, 700, 1500, 3000, 6000, 12000}) {
    SCOPED_TRACE(micros);
    HashLife store(life_rule_table(Engine().get()));
    store.set_budget(3 << 20);
    const HashLife::Node root = plane_of(&store, soup);
    store.pin(root);
    std::atomic<bool> cancel{false};
    std::thread raise([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(micros));
      cancel = true;
    });
    AdvanceControl control;
    control.cancel = &cancel;
    AdvanceResult result;
    const HashLife::Node stopped = store.advance(root, kGenerations, control, &result);
    raise.join();
    if (stopped) {
      EXPECT_EQ(cells_of_plane(&store, stopped), expected) << "it finished before the cancel";
    } else {
      EXPECT_EQ(result.status, AdvanceStatus::kCancelled);
    }
    const HashLife::Node end = store.advance(root, kGenerations, {}, &result);
    ASSERT_NE(end, HashLife::kNone) << result.message;
    EXPECT_EQ(cells_of_plane(&store, end), expected);
  }
}

// A step far too long for a tight budget fills it before finishing any part of itself; a soup
// whose own tree is small then goes on at shorter steps and ends where the tiles end, instead
// of stopping as though it had outgrown the budget.
TEST(HashLife, ASoupFitsATightBudgetAtShorterSteps) {
  constexpr uint64_t kGenerations = 1 << 13;
  for (int seed : {12, 13}) {
    std::mt19937 rng(seed);
    const CellSet soup = random_cells(&rng, -80, -80, 160, 0.4);
    Pair reference;
    reference.set(soup);
    ASSERT_NO_FATAL_FAILURE(reference.advance_tiles(kGenerations));
    const CellSet expected = live_cells(reference.tiles.get());
    for (uint64_t budget : {uint64_t{1} << 20, uint64_t{2} << 20, uint64_t{4} << 20}) {
      SCOPED_TRACE(std::to_string(seed) + ", " + std::to_string(budget >> 20) + " MB");
      HashLife store(life_rule_table(Engine().get()));
      store.set_budget(budget);
      const HashLife::Node root = plane_of(&store, soup);
      store.pin(root);
      AdvanceResult result;
      const HashLife::Node end = store.advance(root, kGenerations, {}, &result);
      ASSERT_NE(end, HashLife::kNone) << result.message;
      EXPECT_EQ(cells_of_plane(&store, end), expected);
      EXPECT_LE(store.used_bytes(), budget);
    }
  }
}
