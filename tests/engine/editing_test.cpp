// Selection, stamping, copying, clearing, resizing and random fill.
#include "engine_fixture.h"

namespace {

// Drives the engine's editing calls on small boards and compares what is left alive with cell sets
// worked out by hand. Tests share no engine, and loops over cases build a new one wherever an
// earlier case would leave cells or a selection behind. A new board is infinite: a 160 by 100
// window lives in grid and live cells beyond it in outside_cells, so several tests place cells on
// both sides of that edge. Undo is used as a probe, since it has to restore cells, generation,
// history and borders together.
const std::vector<const char *> kHook = {"OOO", "O..", ".O."};

}  // namespace

TEST(Editing, StampCentresTheBlockAndOverwriteDecidesTheDots) {
  for (bool overwrite : {false, true}) {
    Engine e;
    life_set(e.get(), 10, 10, 1);
    life_stamp(e.get(), kHook.data(), 3, 10, 10, overwrite);
    CellSet expected = {{9, 9}, {10, 9}, {11, 9}, {9, 10}, {10, 11}};
    // The hook's middle dot falls on the live cell (10, 10): overwriting kills it, otherwise a dot
    // leaves the board as it was.
    if (!overwrite) expected.insert({10, 10});
    EXPECT_EQ(live_cells(e.get()), expected) << "overwrite " << overwrite;
  }
}

TEST(Editing, StampOfFourByFourCoversColumnsAndRowsEightToEleven) {
  Engine e;
  const char *rows[] = {"OOOO", "OOOO", "OOOO", "OOOO"};
  life_stamp(e.get(), rows, 4, 10, 10, false);
  // An even side has no middle cell, so the block leans up and left: 10 - 4 / 2 = 8, giving 8 to
  // 11.
  EXPECT_EQ(live_cells(e.get()), pattern({"OOOO", "OOOO", "OOOO", "OOOO"}, 8, 8));
}

TEST(Editing, ShortRowsAlignLeftAndOffChartCellsAreDropped) {
  Engine e;
  ASSERT_EQ(life_borders(e.get(), 1, 10, 10), 1);
  const char *rows[] = {"OOOOO", "O"};
  life_stamp(e.get(), rows, 2, 9, 1, true);  // top-left (7, 0): two columns fall off
  // The width comes from the longest row: 9 - 5 / 2 = 7, so columns 10 and 11 are off the chart.
  // The one-character row starts at column 7 too, not centred on its own.
  EXPECT_EQ(live_cells(e.get()), (CellSet{{7, 0}, {8, 0}, {9, 0}, {7, 1}}));
}

TEST(Editing, StampUpdatesGenerationZeroOnlyAtGenerationZero) {
  Engine e;
  life_stamp(e.get(), kHook.data(), 3, 10, 10, false);
  EXPECT_EQ(e->generation_zero.grid, e->grid);
  life_step(e.get());
  for (int i = 0; i < 6; ++i)
    life_step(e.get());
  ASSERT_EQ(e->generation, 7u);
  std::vector<uint8_t> zero = e->generation_zero.grid;
  CellSet before = live_cells(e.get());
  life_stamp(e.get(), kHook.data(), 3, 50, 50, false);
  // Generation zero is what a restart returns to, so a stamp at generation 7 must not leak into
  // it.
  EXPECT_EQ(e->generation_zero.grid, zero);
  life_undo(e.get());
  EXPECT_EQ(live_cells(e.get()), before);
}

TEST(Editing, EmptyStampStillTakesAnUndoEntry) {
  Engine e;
  // A null row pointer is accepted when the row count is 0.
  life_stamp(e.get(), nullptr, 0, 0, 0, true);
  EXPECT_EQ(e->undo_count, 1);
}

TEST(Editing, CopySelectionGivesRowsOfTheBoundingBox) {
  Engine e;
  int count = -1;
  EXPECT_EQ(life_copy_selection(e.get(), &count), nullptr);
  // With nothing selected the count is left unwritten, so callers must test the returned pointer
  // first.
  EXPECT_EQ(count, -1);
  life_set(e.get(), -1, 0, 1);
  life_set(e.get(), 1, 1, 1);
  life_select(e.get(), -1, 0);
  life_select(e.get(), 1, 1);
  // Being selected is enough to stretch the box: this dead cell adds row 2, which comes out as
  // dots.
  life_select(e.get(), 0, 2);  // selected but dead
  PatternRows rows = life_copy_selection(e.get(), &count);
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(rows[0], "O..");
  EXPECT_STREQ(rows[1], "..O");
  EXPECT_STREQ(rows[2], "...");
  // The array ends with a null pointer after the last row, besides the count.
  EXPECT_EQ(rows[3], nullptr);
}

TEST(Editing, CopySelectionRefusesMoreThan512By512Cells) {
  for (int width : {512, 513}) {
    Engine e;
    life_select(e.get(), 0, 0);
    // Two selected corners suffice, because the limit applies to the bounding box and not to the
    // number of selected cells: 512 × 512 passes, 513 × 512 does not.
    life_select(e.get(), width - 1, 511);
    int count = 0;
    PatternRows rows = life_copy_selection(e.get(), &count);
    EXPECT_EQ(rows != nullptr, width == 512) << width;
  }
}

TEST(Editing, ClearEmptiesTheBoardAndForgetsGenerationZero) {
  Engine e;
  life_stamp(e.get(), kHook.data(), 3, 10, 10, false);
  life_set(e.get(), 500, 500, 1);  // a lone cell that dies in the first step
  life_select(e.get(), 10, 10);
  life_step(e.get());
  life_step(e.get());
  life_clear(e.get());
  EXPECT_EQ(life_population(e.get()), 0);
  EXPECT_EQ(e->generation, 0u);
  EXPECT_EQ(e->history_count, 1);
  EXPECT_EQ(e->population_history[0], 0);
  EXPECT_TRUE(e->generation_zero.grid.empty());
  CellMap selection = life_selection(e.get());
  EXPECT_EQ(selection.used, 0u);
  int undo_before = e->undo_count;
  life_restart(e.get());
  // With no generation zero left, restart does nothing and takes no undo entry. Otherwise the undo
  // below would revert the restart instead of the clear.
  EXPECT_EQ(e->undo_count, undo_before);
  life_undo(e.get());
  EXPECT_EQ(e->generation, 2u);
  EXPECT_EQ(e->history_count, 3);
  // The hook is a glider and keeps five cells; the lone cell at (500, 500) had already died.
  EXPECT_EQ(life_population(e.get()), 5);
}

TEST(Editing, BordersDropsCellsThatUndoBringsBack) {
  Engine e;
  life_set(e.get(), -3, 4, 1);
  life_set(e.get(), 60, 10, 1);
  life_set(e.get(), 20, 20, 1);
  ASSERT_EQ(life_borders(e.get(), 1, 50, 50), 1);
  EXPECT_EQ(live_cells(e.get()), (CellSet{{20, 20}}));
  // A finite chart keeps no outside store, so the two dropped cells survive only in the undo
  // entry.
  EXPECT_TRUE(e->outside_cells.empty());
  EXPECT_EQ(e->generation_zero.grid.size(), 2500u);
  life_undo(e.get());
  EXPECT_EQ(e->borders, 0);
  EXPECT_EQ(live_cells(e.get()), (CellSet{{-3, 4}, {60, 10}, {20, 20}}));
}

TEST(Editing, BackToInfiniteKeepsTheChartSizeAsWindow) {
  Engine e;
  ASSERT_EQ(life_borders(e.get(), 1, 30, 20), 1);
  life_set(e.get(), 29, 19, 1);
  ASSERT_EQ(life_borders(e.get(), 0, 30, 20), 1);
  life_set(e.get(), 40, 40, 1);
  // The window stays 30 × 20 = 600 cells; (40, 40) goes to the outside store instead of enlarging
  // it.
  EXPECT_EQ(e->grid.size(), 600u);
  EXPECT_EQ(live_cells(e.get()), (CellSet{{29, 19}, {40, 40}}));
}

TEST(Editing, BordersRefusesBadSizesAndInfiniteBirthAtZero) {
  Engine e;
  struct Case {
    int borders, cols, rows, birth;
  } cases[] = {{1, 4, 10, 3}, {1, 10, 513, 3}, {0, 50, 50, 0}, {1, 0, 0, 3}, {0, -5, 50, 3}};
  // Sides of 4 and 513 lie just past the accepted range of 5 to 512. Birth on zero neighbours
  // would fill an endless plane, so the third case fails although its size is fine. A refusal must
  // leave both the undo stack and the size untouched.
  for (Case c : cases) {
    e->birth_count = c.birth;
    EXPECT_EQ(life_borders(e.get(), c.borders, c.cols, c.rows), 0)
        << c.borders << " " << c.cols << "×" << c.rows;
    EXPECT_EQ(e->undo_count, 0);
    EXPECT_EQ(e->cols, 160);
  }
  // A finite chart may use birth 0, and both extreme sides are accepted here.
  e->birth_count = 0;
  EXPECT_EQ(life_borders(e.get(), 1, 5, 512), 1);
}

TEST(Editing, BordersBringsTheCursorInside) {
  Engine e;
  e->cursor_x = 80;
  e->cursor_y = 50;
  ASSERT_EQ(life_borders(e.get(), 1, 40, 30), 1);
  EXPECT_EQ(e->cursor_x, 39);
  EXPECT_EQ(e->cursor_y, 29);
}

TEST(Editing, RandomFillCoversTheRegion) {
  Engine full;
  ASSERT_EQ(life_borders(full.get(), 1, 5, 5), 1);
  life_random_region(full.get(), 0, 0, 5, 5, 1.0);
  EXPECT_EQ(life_population(full.get()), 25);
  // A fill restarts the population history with its own count instead of appending to it.
  EXPECT_EQ(full->history_count, 1);
  EXPECT_EQ(full->population_history[0], 25);
  life_random_region(full.get(), 0, 0, 5, 5, 0.0);
  EXPECT_EQ(life_population(full.get()), 0);

  Engine infinite;
  life_random_region(infinite.get(), -10, -10, 20, 20, 1.0);
  EXPECT_EQ(life_population(infinite.get()), 400);
  // The region runs from -10 to 9 on both axes; 10 × 10 cells fall in the window and 400 - 100 =
  // 300 outside.
  EXPECT_EQ(infinite->outside_cells.count(), 300);
  EXPECT_EQ(infinite->generation, 0u);
  EXPECT_EQ(infinite->generation_zero.grid, infinite->grid);
  // Dead cells of the region beyond the window take no room at all.
  life_random_region(infinite.get(), -300, -300, 200, 200, 0.0);
  // This region ends at -101 and never touches the 300 cells near the origin, so their absence
  // shows that a fill replaces the outside cells instead of adding to them.
  EXPECT_TRUE(infinite->outside_cells.empty());
  EXPECT_TRUE(infinite->outside_cells.slots().empty());

  Engine half;
  life_random_region(half.get(), 0, 0, 100, 100, 0.5);
  int32_t count = life_population(half.get());
  // Independent draws give a mean of 5000 and a standard deviation of 50, so these bounds are 20
  // deviations away and chance will not break the test.
  EXPECT_GT(count, 4000);
  EXPECT_LT(count, 6000);
}

// The bounding box of the whole plane is 2^32 × 2^32 cells; its area must not wrap around.
TEST(Editing, CopySelectionRefusesABoxSpanningThePlane) {
  // In 64 bits 2^32 × 2^32 wraps to 0, and in 32 bits a width of 2^32 does too; either would slip
  // under the size limit.
  const Cell corners[][2] = {
      {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}},
      {{INT32_MIN, 0}, {INT32_MAX, INT32_MAX}},  // 2^32 × 2^31
      {{0, 0}, {0, INT32_MAX}},                  // one column, far too tall
      {{INT32_MIN, 7}, {INT32_MAX, 7}},          // one row, far too wide
  };
  for (const auto &pair : corners) {
    Engine e;
    for (auto [x, y] : pair) {
      life_set(e.get(), x, y, 1);
      life_select(e.get(), x, y);
    }
    int count = -1;
    EXPECT_EQ(life_copy_selection(e.get(), &count), nullptr)
        << pair[0].first << "," << pair[0].second << " to " << pair[1].first << ","
        << pair[1].second;
    EXPECT_EQ(count, -1);
  }
}

TEST(Editing, CopySelectionAcrossTheWindowEdgeReadsBothStores) {
  Engine e;
  // (159, 99) is the window's last cell and (160, 100) lies just outside. (-1, -1) is alive but
  // not selected, so it must not stretch the box.
  set_cells(e.get(), {{159, 99}, {160, 100}, {-1, -1}});
  for (auto [x, y] : {Cell{159, 99}, Cell{160, 100}, Cell{160, 99}})
    life_select(e.get(), x, y);
  int count = 0;
  PatternRows rows = life_copy_selection(e.get(), &count);
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(rows[0], "O.");
  EXPECT_STREQ(rows[1], ".O");
}

TEST(Editing, SelectIgnoresCellsOffAFiniteChart) {
  Engine e;
  ASSERT_EQ(life_borders(e.get(), 1, 10, 10), 1);
  // Columns and rows run from 0 to 9, so -1 and 10 are the nearest misses on either side.
  for (auto [x, y] : {Cell{-1, 0}, Cell{10, 5}, Cell{3, 10}, Cell{0, -1}, Cell{3, 3}, Cell{9, 9}})
    life_select(e.get(), x, y);
  EXPECT_EQ(cells_of(life_selection(e.get())), (CellSet{{3, 3}, {9, 9}}));
}

TEST(Editing, UnselectClearsTheWindowAndTheOutsideSelection) {
  Engine e;
  for (auto [x, y] : {Cell{1, 1}, Cell{-5, 2}, Cell{400, 400}})
    life_select(e.get(), x, y);
  life_unselect(e.get());
  EXPECT_TRUE(cells_of(life_selection(e.get())).empty());
  int count = -1;
  EXPECT_EQ(life_copy_selection(e.get(), &count), nullptr);
  life_select(e.get(), 2, 2);  // still usable afterwards
  EXPECT_EQ(cells_of(life_selection(e.get())), (CellSet{{2, 2}}));
}

TEST(Editing, BordersBringsANegativeCursorInside) {
  Engine e;
  e->cursor_x = -5;
  e->cursor_y = -7;
  ASSERT_EQ(life_borders(e.get(), 1, 40, 30), 1);
  EXPECT_EQ(e->cursor_x, 0);
  EXPECT_EQ(e->cursor_y, 0);
  e->cursor_x = -5;
  ASSERT_EQ(life_borders(e.get(), 0, 40, 30), 1);  // the infinite canvas has no edge to clamp to
  EXPECT_EQ(e->cursor_x, -5);
}
