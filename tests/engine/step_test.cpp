// The generation step: known patterns on both kinds of canvas, a reference stepper over random
// soups, equilibrium, birth at zero and the population history.
#include <algorithm>
#include <map>
#include <random>
#include <string>

#include "engine_fixture.h"

namespace {

struct Rule {
  // Both survival bounds are inclusive, and a dead cell is born on exactly birth_count neighbours.
  int survival_min, survival_max, birth_count;
};

// Brute-force next generation from the rule's words, independent of the engine's maps.
CellSet reference_step(const CellSet &live, Rule rule, bool finite, bool wrap, int cols, int rows) {
  // Maps each cell that could be alive next to its number of live neighbours. Cells missing from
  // the map are taken as dead.
  std::map<Cell, int> counts;
  for (auto [x, y] : live) {
    // Indexing creates an entry of 0, so a live cell with no neighbours is still judged. Without
    // it, survival from zero would lose lonely cells.
    counts[{x, y}];
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (!dx && !dy) continue;
        int nx = x + dx, ny = y + dy;
        if (finite && wrap) {
          // The size is added first because % keeps the sign in C++: with 12 columns, -1 becomes
          // 11.
          nx = (nx + cols) % cols;
          ny = (ny + rows) % rows;
        } else if (finite && (nx < 0 || ny < 0 || nx >= cols || ny >= rows)) {
          continue;
        }
        ++counts[{nx, ny}];
      }
    }
  }
  // With birth at zero, cells far from any live one can be born too, so every cell of the chart
  // needs an entry. Indexing leaves counts already made as they are. On the infinite canvas this
  // would have no end, so the soup test uses such rules on charts only.
  if (finite && rule.birth_count == 0) {
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < cols; ++x)
        counts[{x, y}];
    }
  }
  CellSet next;
  for (auto [cell, n] : counts) {
    bool alive =
        live.count(cell) ? rule.survival_min <= n && n <= rule.survival_max : n == rule.birth_count;
    if (alive) next.insert(cell);
  }
  return next;
}

CellSet run(LifeEngine *e, int steps) {
  for (int i = 0; i < steps; ++i)
    life_step(e);
  return live_cells(e);
}

}  // namespace

TEST(Step, BlinkerTurnsAndBlockStays) {
  Engine e;
  set_cells(e.get(), {{10, 10}, {11, 10}, {12, 10}});
  life_step(e.get());
  EXPECT_EQ(e->generation, 1u);
  EXPECT_EQ(live_cells(e.get()), (CellSet{{11, 9}, {11, 10}, {11, 11}}));
  EXPECT_EQ(e->equilibrium, 0);

  Engine block;
  // The block lies across the window's top-left corner, so three of its four cells have a negative
  // coordinate.
  CellSet square = {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}};
  set_cells(block.get(), square);
  life_step(block.get());
  EXPECT_EQ(live_cells(block.get()), square);
  // Equilibrium is set by a step that changes no cell, which is why the blinker above leaves it at
  // 0.
  EXPECT_EQ(block->equilibrium, 1);
}

TEST(Step, EmptyCanvasIsInEquilibrium) {
  // The generation still advances when there is nothing to compute, and an unchanged empty board
  // counts as still.
  Engine e;
  life_step(e.get());
  EXPECT_EQ(e->generation, 1u);
  EXPECT_EQ(life_population(e.get()), 0);
  EXPECT_EQ(e->equilibrium, 1);
}

TEST(Step, SameCountWithOtherCellsIsNoEquilibrium) {
  Engine e;
  // A glider has five cells in each of its phases, so comparing populations alone would wrongly
  // report a still board.
  set_cells(e.get(), pattern(kGlider, 0, 0));
  life_step(e.get());
  EXPECT_EQ(life_population(e.get()), 5);
  EXPECT_EQ(e->equilibrium, 0);
}

TEST(Step, SurvivalFromZeroKeepsALonelyCell) {
  Engine e;
  life_set(e.get(), 5, 5, 1);
  // The cell has no neighbours, so it lives with a lower bound of 0 and dies once the bound is 2
  // again.
  e->survival_min = 0;
  life_step(e.get());
  EXPECT_EQ(live_cells(e.get()), (CellSet{{5, 5}}));
  e->survival_min = 2;
  life_step(e.get());
  EXPECT_TRUE(live_cells(e.get()).empty());
}

// Oscillators and spaceships return to their shape after their period, displaced by their
// speed, on the infinite canvas (across the window's edge into negative coordinates) and on a
// wrapped chart.
struct Traveller {
  const char *name;
  std::vector<const char *> rows;
  // The displacement is in cells per full period, with negative values pointing left and up.
  int period, dx, dy;
};

class Travellers : public ::testing::TestWithParam<Traveller> {};

TEST_P(Travellers, KeepShapeAndPeriodOnTheInfiniteCanvas) {
  const Traveller &t = GetParam();
  Engine e;
  // Starting at 2, 2 makes the moving patterns leave the window during the test: after six cycles
  // the northwest glider has moved by -6, -6 and the spaceship by -12 columns.
  CellSet start = pattern(t.rows, 2, 2);
  set_cells(e.get(), start);
  CellSet now = start;
  for (int cycle = 1; cycle <= 6; ++cycle) {
    for (int i = 0; i < t.period; ++i) {
      now = run(e.get(), 1);
      // Before the period is over the pattern must not yet match its next position, which would
      // reveal a shape that returns too early. The last step of the cycle is left to the check
      // after the loop.
      if (i + 1 < t.period) {
        EXPECT_NE(now, shifted(start, t.dx * cycle, t.dy * cycle));
      }
    }
    EXPECT_EQ(now, shifted(start, t.dx * cycle, t.dy * cycle)) << t.name << " cycle " << cycle;
    // Cells that died outside the window must leave the map and not stay as zero entries, or a
    // travelling pattern would leave a growing trail behind it.
    life_map_each(e->outside_cells, [](const CellEntry &c) { EXPECT_NE(c.cell_value, 0); });
  }
}

TEST_P(Travellers, KeepShapeAndPeriodOnAWrappedChart) {
  const Traveller &t = GetParam();
  Engine e;
  ASSERT_EQ(life_borders(e.get(), 1, 24, 20), 1);
  CellSet start = pattern(t.rows, 5, 5);
  set_cells(e.get(), start);
  CellSet now = run(e.get(), t.period * 3);
  CellSet expected;
  for (auto [x, y] : start) {
    // The double modulo brings negative positions back onto the chart. For the spaceship, x = 5
    // moves to 5 - 6 = -1, which gives -1, then 23, then 23.
    expected.insert({((x + 3 * t.dx) % 24 + 24) % 24, ((y + 3 * t.dy) % 20 + 20) % 20});
  }
  EXPECT_EQ(now, expected) << t.name;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, Travellers,
    ::testing::Values(Traveller{"blinker", {"OOO"}, 2, 0, 0},
                      Traveller{"toad", {".OOO", "OOO."}, 2, 0, 0},
                      Traveller{"pulsar",
                                {"..OOO...OOO..", ".............", "O....O.O....O", "O....O.O....O",
                                 "O....O.O....O", "..OOO...OOO..", ".............", "..OOO...OOO..",
                                 "O....O.O....O", "O....O.O....O", "O....O.O....O", ".............",
                                 "..OOO...OOO.."},
                                3,
                                0,
                                0},
                      Traveller{"glider northwest", {"OOO", "O..", ".O."}, 4, -1, -1},
                      Traveller{
                          "lightweight spaceship", {".O..O", "O....", "O...O", "OOOO."}, 4, -2, 0}),
    [](const auto &info) {
      // GoogleTest doesn't accept spaces in parameter names, so "glider northwest" becomes
      // glider_northwest. The cast to unsigned char is needed because isalnum is undefined for
      // negative values.
      std::string name = info.param.name;
      for (char &c : name)
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(Step, GliderLeavesATorusAndComesBackOnTheOtherSide) {
  Engine e;
  ASSERT_EQ(life_borders(e.get(), 1, 12, 12), 1);
  CellSet start = pattern(kGlider, 8, 8);  // moving right and down
  set_cells(e.get(), start);
  CellSet after8 = run(e.get(), 8);  // two cells further: across the bottom-right corner
  CellSet expected;
  for (auto [x, y] : start)
    expected.insert({(x + 2) % 12, (y + 2) % 12});
  EXPECT_EQ(after8, expected);
  // Makes sure that the glider really crossed an edge, so the comparison above can't pass on a
  // pattern that stayed inside.
  EXPECT_TRUE(after8.count({0, 0}) || after8.count({0, 11}) || after8.count({11, 0}));
  EXPECT_EQ(run(e.get(), 48 - 8), start);  // 12 cells × 4 generations for a full lap
}

TEST(Step, GliderWithoutWrapBreaksUpAtTheEdge) {
  Engine e;
  ASSERT_EQ(life_borders(e.get(), 1, 12, 12), 1);
  // The torus test above gets wrapping without asking for it, so the hard edges have to be chosen
  // here, after the chart is made.
  e->wrap = 0;
  set_cells(e.get(), pattern(kGlider, 8, 8));
  CellSet later = run(e.get(), 12);
  for (auto [x, y] : later) {
    EXPECT_TRUE(x >= 0 && y >= 0 && x < 12 && y < 12);
  }
  EXPECT_NE(later.size(), 5u);  // the glider became debris (a block) in the corner
}

TEST(Step, BirthAtZeroFillsAnEmptyFiniteChart) {
  for (int wrap : {0, 1}) {
    Engine e;
    ASSERT_EQ(life_borders(e.get(), 1, 5, 5), 1);
    e->wrap = wrap;
    e->birth_count = 0;
    // Each of the 25 cells is dead with no neighbours, so all are born at once. The step therefore
    // can't visit only the surroundings of live cells.
    life_step(e.get());
    EXPECT_EQ(life_population(e.get()), 25) << "wrap " << wrap;
  }
}

// Random soups on every kind of canvas under several rules, against the reference stepper.
TEST(Step, MatchesTheReferenceOnRandomSoups) {
  // Each rule runs six times. As 6 is a multiple of both 2 and 3, a rule keeps its kind of canvas:
  // the first and fourth run on the infinite one, the third and fifth on wrapped charts, the
  // second and last on bounded charts.
  const Rule rules[] = {{2, 3, 3}, {0, 8, 1}, {1, 5, 3}, {3, 3, 2}, {0, 0, 0}, {4, 8, 0}};
  // The fixed seed makes a failing trial repeatable, as long as the order of the rng calls below
  // stays the same.
  std::mt19937 rng(20261220);
  for (int trial = 0; trial < 36; ++trial) {
    Rule rule = rules[trial % 6];
    bool finite = trial % 3 != 0 || rule.birth_count == 0;
    bool wrap = trial % 2 == 0;
    // Sides run from 5 to 34 cells.
    int cols = 5 + int(rng() % 30), rows = 5 + int(rng() % 30);
    Engine e;
    if (finite) {
      ASSERT_EQ(life_borders(e.get(), 1, cols, rows), 1);
    }
    e->wrap = wrap;
    e->survival_min = rule.survival_min;
    e->survival_max = rule.survival_max;
    e->birth_count = rule.birth_count;
    CellSet live;
    // Draws may hit the same cell twice, so a soup has at most 120 cells.
    for (int i = 0; i < 120; ++i) {
      // On the infinite canvas the soup straddles the window's top-left corner.
      int x = finite ? int(rng() % cols) : int(rng() % 40) - 20;
      int y = finite ? int(rng() % rows) : int(rng() % 40) - 20;
      live.insert({x, y});
    }
    set_cells(e.get(), live);
    for (int gen = 0; gen < 12; ++gen) {
      // The reference feeds on its own output and never on the engine's, so an engine error can't
      // spread into the expected cells. The assertion stops at the first generation that differs.
      live = reference_step(live, rule, finite, wrap, cols, rows);
      life_step(e.get());
      ASSERT_EQ(live_cells(e.get()), live) << "trial " << trial << " generation " << gen;
      ASSERT_EQ(life_population(e.get()), int32_t(live.size()));
    }
  }
}

TEST(Step, HistoryKeepsTheLatest2048Generations) {
  Engine e;
  set_cells(e.get(), {{0, 0}, {1, 0}, {2, 0}});
  for (int i = 0; i < 2047; ++i)
    life_step(e.get());
  // The starting population is the first point and 2047 steps add one each, which fills the
  // history exactly.
  EXPECT_EQ(e->history_count, 2048);
  EXPECT_EQ(e->population_history[2047], 3);
  e->population_history[0] = 77;  // marks the oldest value, which the next step drops
  e->population_history[1] = 78;
  life_set(e.get(), 50, 50, 1);  // a lone cell that dies in the step
  // The step corrects the last point from 3 to 4 for the added cell, drops the 77 and appends 3.
  // Everything moves down by one, so 78 lands at index 0 and the 4 at 2046.
  life_step(e.get());
  EXPECT_EQ(e->history_count, 2048);
  EXPECT_EQ(e->population_history[0], 78);
  EXPECT_EQ(e->population_history[2046], 4);  // the pre-step count includes the edit
  EXPECT_EQ(e->population_history[2047], 3);
}

TEST(Step, EachStepPushesItsPreStepStateAndEmptiesRedo) {
  Engine e;
  set_cells(e.get(), {{0, 0}, {1, 0}, {2, 0}});
  life_step(e.get());
  life_undo(e.get());
  // The undo must leave something to redo, or the check that the next step empties it would prove
  // nothing.
  ASSERT_EQ(e->redo_count, 1);
  life_step(e.get());
  EXPECT_EQ(e->redo_count, 0);
  ASSERT_EQ(e->undo_count, 1);
  // These three checks tell the state before the step from the one after it. Before, the blinker
  // lies flat with 0, 0 alive and nothing outside. After, it stands upright, 0, 0 is dead and 1,
  // -1 lies beyond the window.
  EXPECT_EQ(e->undo_stack[0].generation, 0u);
  EXPECT_EQ(cells_of(e->undo_stack[0].outside_cells).size(), 0u);
  EXPECT_EQ(e->undo_stack[0].grid[0], 1);
}

TEST(Step, FirstStepSavesGenerationZero) {
  Engine e;
  CellSet start = pattern(kGlider, 40, 40);
  set_cells(e.get(), start);
  // Nothing saves generation zero explicitly here, so the restart below depends on the first step
  // having done it.
  run(e.get(), 5);
  life_restart(e.get());
  EXPECT_EQ(e->generation, 0u);
  EXPECT_EQ(live_cells(e.get()), start);
}

// Gaining cells without losing any is still a change: the L-tromino becomes a block.
TEST(Step, LTrominoGainsACellAndIsNoEquilibrium) {
  Engine e;
  set_cells(e.get(), {{0, 0}, {1, 0}, {0, 1}});
  life_step(e.get());
  // The new cell has all three others as neighbours, and each old cell has the two others, so one
  // is born and none dies.
  EXPECT_EQ(live_cells(e.get()), (CellSet{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
  EXPECT_EQ(e->equilibrium, 0);
  life_step(e.get());
  EXPECT_EQ(e->equilibrium, 1);
}

TEST(Step, UndoRedoAndBackClearEquilibrium) {
  Engine e;
  set_cells(e.get(), {{0, 0}, {1, 0}, {0, 1}, {1, 1}});
  life_step(e.get());
  life_step(e.get());
  ASSERT_EQ(e->equilibrium, 1);
  // The flag tells what the last step found and isn't restored with the board, so even a block
  // needs another step to set it again. The sequence keeps stepping to bring it back to 1 before
  // redo and Back are tried.
  life_undo(e.get());
  EXPECT_EQ(e->equilibrium, 0);
  life_step(e.get());
  ASSERT_EQ(e->equilibrium, 1);
  life_undo(e.get());
  life_redo(e.get());
  EXPECT_EQ(e->equilibrium, 0);
  life_step(e.get());
  ASSERT_EQ(e->equilibrium, 1);
  life_back(e.get());
  EXPECT_EQ(e->equilibrium, 0);
}

TEST(Step, LeavesTheSelectionAsItWas) {
  Engine e;
  set_cells(e.get(), pattern(kGlider, 158, 98));  // straddles the window's corner
  // The window is 160 by 100, so the marks lie both inside it and beyond it, at 160, 100 and -7,
  // 3. The glider moves through some of them.
  const CellSet marks = {{158, 98}, {159, 99}, {160, 100}, {-7, 3}, {5, 5}};
  for (auto [x, y] : marks)
    life_select(e.get(), x, y);
  life_step(e.get());
  life_step(e.get());
  EXPECT_EQ(cells_of(life_selection(e.get())), marks);
}

// A batch run must land where the window's steps land, on every kind of canvas, without
// touching the undo history or generation zero.
TEST(Step, RunAgreesWithSteppingAndKeepsNoHistory) {
  struct Case {
    const char *name;
    int borders, wrap;
  };
  const Case cases[] = {{"infinite", 0, 0}, {"wrapped chart", 1, 1}, {"bounded chart", 1, 0}};
  std::mt19937 rng(20261221);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Engine stepped, batch;
    CellSet soup;
    for (int i = 0; i < 200; ++i)
      soup.insert({int(rng() % 30) - 8, int(rng() % 30) - 8});  // across the window's corner
    // Both engines get the same setup, so any later difference comes from the way they advance.
    for (LifeEngine *e : {stepped.get(), batch.get()}) {
      if (c.borders) {
        ASSERT_EQ(life_borders(e, 1, 24, 20), 1);
      }
      e->wrap = c.wrap;
      set_cells(e, soup);
      // A batch run doesn't save generation zero by itself, so it is stored here for the restart
      // at the end.
      life_remember(e);
    }
    // Read back from the board because the soup runs from -8 to 21 in both directions, while the
    // chart has only columns 0 to 23 and rows 0 to 19.
    const CellSet start = live_cells(batch.get());
    const int32_t undo_count = batch->undo_count;
    for (int i = 0; i < 70; ++i)
      life_step(stepped.get());
    life_run(batch.get(), 30);
    // A run of zero steps in the middle must change nothing, so 30 + 0 + 40 still equals 70 single
    // steps.
    life_run(batch.get(), 0);
    life_run(batch.get(), 40);
    EXPECT_EQ(live_cells(batch.get()), live_cells(stepped.get()));
    EXPECT_EQ(batch->generation, 70u);
    EXPECT_EQ(batch->equilibrium, stepped->equilibrium);
    EXPECT_EQ(batch->undo_count, undo_count);
    // Only the population at the end of the run is kept, whereas the stepped engine adds a point
    // for each generation.
    EXPECT_EQ(batch->history_count, 1);
    EXPECT_EQ(batch->population_history[0], life_population(stepped.get()));
    life_restart(batch.get());
    EXPECT_EQ(live_cells(batch.get()), start);
  }
}

// A still board does not need the steps it is asked for: it is the same after all of them.
TEST(Step, RunOfAStillBoardSkipsToTheEnd) {
  Engine e;
  const CellSet block = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  set_cells(e.get(), block);
  life_set(e.get(), 9, 9, 1);  // a lone cell: the first step still changes the board
  // So many steps could never be computed one by one. The first removes the lone cell, the second
  // finds no change, and the rest can be skipped.
  life_run(e.get(), uint64_t{1} << 62);
  // Skipping must still count the full number of generations, and not just the steps that were
  // computed.
  EXPECT_EQ(e->generation, uint64_t{1} << 62);
  EXPECT_EQ(live_cells(e.get()), block);
  EXPECT_EQ(e->equilibrium, 1);
}

// Tiles whose neighbourhood repeats every other generation are not judged but go back to their
// cells of a generation ago. Blinkers on tile edges (so that a tile is empty every other
// generation), on the window's edges and far outside it rest beside blocks until gliders arrive
// at different times and wake them, beside soups on tile corners that settle into blinkers; an
// edit and a change of rule in the middle wake them too.
// Stepped one generation at a time and run in batches, against the reference stepper.
TEST(Step, RestingTilesWakeWhenSomethingArrives) {
  const std::vector<const char *> glider = {".O.", "..O", "OOO"};
  CellSet start;
  auto add = [&](const CellSet &cells) { start.insert(cells.begin(), cells.end()); };
  const int blinkers[][2] = {{63, 10}, {127, 64}, {-1, -1},   {159, 40},
                             {40, 99}, {640, 63}, {-300, 64}, {63, 63}};
  for (const auto &[x, y] : blinkers) {
    add(pattern({"OOO"}, x - 1, y));
    add(pattern({"OO", "OO"}, x + 5, y + 5));
  }
  // Soups on tile corners, whose debris dies and comes back across tile edges.
  std::mt19937 rng(20270102);
  for (const auto &[x0, y0] : {std::pair{52, 52}, std::pair{-76, -12}, std::pair{244, 116}}) {
    for (int i = 0; i < 260; ++i)
      start.insert({x0 + int(rng() % 24), y0 + int(rng() % 24)});
  }
  // Gliders heading south-east towards the blinkers, from different distances.
  add(pattern(glider, 30, -30));
  add(pattern(glider, 90, 20));
  add(pattern(glider, -340, 10));
  add(pattern(glider, 560, -40));
  constexpr int kEdit = 200, kRuleChange = 250, kEnd = 330;
  const Rule life{2, 3, 3}, other{1, 3, 3};
  // A block far away spreads the plane wider than the step indexes directly.
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide plane" : "small plane");
    if (wide) add(pattern({"OO", "OO"}, 1 << 22, 1 << 22));
    std::vector<CellSet> expected = {start};
    for (int gen = 1; gen <= kEnd; ++gen) {
      CellSet next =
          reference_step(expected.back(), gen > kRuleChange ? other : life, false, false, 0, 0);
      if (gen == kEdit) next.insert({645, 66});  // beside a resting blinker
      expected.push_back(next);
    }
    for (int batch : {1, 37}) {
      SCOPED_TRACE(batch == 1 ? "single steps" : "batches");
      Engine e;
      set_cells(e.get(), start);
      int gen = 0;
      while (gen < kEnd) {
        int target = std::min({gen + batch, kEnd, gen < kEdit ? kEdit : kEnd,
                               gen < kRuleChange ? kRuleChange : kEnd});
        if (batch == 1) {
          life_step(e.get());
        } else {
          life_run(e.get(), uint64_t(target - gen));
        }
        gen = target;
        if (gen == kEdit) life_set(e.get(), 645, 66, 1);
        if (gen == kRuleChange) {
          e->survival_min = other.survival_min;
          e->survival_max = other.survival_max;
          e->birth_count = other.birth_count;
        }
        ASSERT_EQ(live_cells(e.get()), expected[size_t(gen)]) << "generation " << gen;
        ASSERT_EQ(life_population(e.get()), int32_t(expected[size_t(gen)].size()));
      }
    }
  }
}

// Gliders flying out in the four directions leave empty tiles behind them, which the step drops
// once there are many and whose places it reuses for the tiles ahead; blocks beside their
// paths, close enough to be looked at as the gliders pass, must still see their true
// neighbours.
TEST(Step, GlidersFarOutPassBlocksAfterTheirTrailsAreDropped) {
  struct Heading {
    std::vector<const char *> rows;
    int dx, dy;
  };
  const Heading headings[] = {{{".O.", "..O", "OOO"}, 1, 1},
                              {{".O.", "O..", "OOO"}, -1, 1},
                              {{"OOO", "..O", ".O."}, 1, -1},
                              {{"OOO", "O..", ".O."}, -1, -1}};
  constexpr int kEnd = 8000, kBlockEvery = 150;
  CellSet gliders, blocks;
  for (const Heading &h : headings) {
    const CellSet g = pattern(h.rows, 20 * h.dx, 20 * h.dy);
    gliders.insert(g.begin(), g.end());
    // Eight cells off the path, on alternate sides, past tile edges on the way.
    for (int d = kBlockEvery, side = 1; d < kEnd / 4; d += kBlockEvery, side = -side) {
      blocks.merge(pattern({"OO", "OO"}, h.dx * d + 8 * side, h.dy * d - 8 * side * h.dx * h.dy));
    }
  }
  Engine e;
  set_cells(e.get(), gliders);
  set_cells(e.get(), blocks);
  for (int gen = 500; gen <= kEnd; gen += 500) {
    life_run(e.get(), 500);
    CellSet expected = blocks;
    for (const Heading &h : headings)
      expected.merge(pattern(h.rows, h.dx * (20 + gen / 4), h.dy * (20 + gen / 4)));
    ASSERT_EQ(live_cells(e.get()), expected) << "generation " << gen;
    ASSERT_EQ(life_population(e.get()), uint64_t(expected.size())) << "generation " << gen;
  }
}

namespace {

// Life from `start` on the tiles, in single steps and in batches of 37, matches the reference
// stepper at every generation up to `generations`, in the layout as given and mirrored across
// x = -1/2, y = -1/2 or both (so tile edges stay tile edges and arrivals come from every side).
void expect_life_as_the_reference_in_every_mirror(const CellSet &start, int generations) {
  const Rule life{2, 3, 3};
  std::vector<CellSet> expected = {start};
  for (int gen = 1; gen <= generations; ++gen)
    expected.push_back(reference_step(expected.back(), life, false, false, 0, 0));
  for (const auto &flip : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
    const bool mx = flip.first, my = flip.second;
    SCOPED_TRACE(std::string(mx ? "mirrored" : "as laid out") + (my ? ", upside down" : ""));
    auto mirror = [&](const CellSet &cells) {
      CellSet out;
      for (auto [x, y] : cells)
        out.insert({mx ? -1 - x : x, my ? -1 - y : y});
      return out;
    };
    for (int batch : {1, 37}) {
      SCOPED_TRACE(batch == 1 ? "single steps" : "batches");
      Engine e;
      set_cells(e.get(), mirror(start));
      for (int gen = 0; gen < generations;) {
        const int run = std::min(batch, generations - gen);
        life_run(e.get(), uint64_t(run));
        gen += run;
        ASSERT_EQ(live_cells(e.get()), mirror(expected[size_t(gen)])) << "generation " << gen;
      }
    }
  }
}

}  // namespace

// Blinkers that have slept for hundreds of generations, inside tiles, on their edges and on their
// corners, beside blocks and beside blinkers that stay awake next to moving tiles, wake in the
// right phase when gliders arrive at their tiles' sides and corners at different times; the
// whole layout mirrored, so that they arrive from each direction.
TEST(Step, SleepingBlinkersWakeInTheirPhaseWhenGlidersArrive) {
  CellSet start;
  auto add = [&](const CellSet &cells) { start.insert(cells.begin(), cells.end()); };
  for (int c = 0; c < 6; ++c) {
    const int x0 = 64 * c;
    add(pattern({"OO", "OO"}, x0 + 30, 40));
    add(pattern({"OOO"}, x0 + 10, 12 + 7 * c));          // inside
    add(pattern({"O", "O", "O"}, x0 + 63, 20 + 5 * c));  // across the east edge
    add(pattern({"OOO"}, x0 + 62, 63));                  // across a corner
  }
  // A glider flying along below the row keeps the tiles it passes and their neighbours awake.
  add(pattern(kGlider, -40, 90));
  // Gliders heading south-east, arriving at different tiles and times.
  const int arrivals[][2] = {{63, 21}, {130, 2}, {190, 62}, {256, 30}, {320, 64}, {120, 45}};
  for (int i = 0; i < 6; ++i) {
    const int d = 120 + 45 * i + (i % 2);
    add(pattern(kGlider, arrivals[i][0] - d, arrivals[i][1] - d - 3));
  }
  expect_life_as_the_reference_in_every_mirror(start, 1500);
}

// Tiles kept restless by a longer oscillator or a glider hold blinkers whose rows go back to
// their cells of a generation ago unjudged, beside rows that must be judged: across the tiles'
// north, east and corner edges, next to gliders that pass or hit them.
TEST(Step, RestingRowsBesideRowsThatWakeAtTileEdgesAndCorners) {
  CellSet start;
  auto add = [&](const CellSet &cells) { start.insert(cells.begin(), cells.end()); };
  for (int c = 0; c < 6; ++c) {
    const int x0 = 64 * c;
    add(pattern({"O", "O", "O"}, x0 + 20, -1));         // across the north edge
    add(pattern({"O", "O", "O"}, x0 + 63, 63));         // across a corner
    add(pattern({"OOO"}, x0 + 62, 30 + 3 * c));         // across the east edge
    add(pattern({"OOO"}, x0 + 40, 63 - (c % 2) * 62));  // along a south or north row
    if (c % 2 == 0) add(pattern({"..O....O..", "OO.OOOO.OO", "..O....O.."}, x0 + 8, 44));
  }
  // Gliders heading south-east, passing beside blinkers or hitting them at different times.
  const int arrivals[][2] = {{87, 3},   {190, 63}, {254, 40}, {276, -2},
                             {330, 44}, {63, 60},  {150, 30}};
  for (int i = 0; i < 7; ++i) {
    const int d = 60 + 37 * i;
    add(pattern(kGlider, arrivals[i][0] - d, arrivals[i][1] - d - 3));
  }
  expect_life_as_the_reference_in_every_mirror(start, 900);
}
