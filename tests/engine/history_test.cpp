// Undo, redo, back and Reset Gen 0 over the worked sequences a user goes through.
#include <cstring>

#include "engine_fixture.h"

namespace {

void place(LifeEngine *e, const std::vector<const char *> &rows, int32_t cx, int32_t cy) {
  life_stamp(e, rows.data(), int(rows.size()), cx, cy, false);
}

}  // namespace

TEST(History, ClearPlaceStepBackRedoUndo) {
  Engine e;
  life_clear(e.get());
  place(e.get(), kGlider, 20, 20);
  CellSet placed = live_cells(e.get());
  life_step(e.get());
  EXPECT_EQ(e->generation, 1u);
  life_back(e.get());
  EXPECT_EQ(e->generation, 0u);
  EXPECT_EQ(live_cells(e.get()), placed);
  life_redo(e.get());
  EXPECT_EQ(e->generation, 1u);
  life_undo(e.get());
  EXPECT_EQ(e->generation, 0u);
  EXPECT_EQ(live_cells(e.get()), placed);
}

TEST(History, BackSkipsEditsOfTheCurrentGenerationAndRedoBringsThemBack) {
  Engine e;
  place(e.get(), kGlider, 20, 20);
  for (int i = 0; i < 4; ++i)
    life_step(e.get());
  CellSet gen4 = live_cells(e.get());
  life_step(e.get());
  ASSERT_EQ(e->generation, 5u);
  life_checkpoint(e.get());  // a paint stroke: one undo entry, then the cell
  life_set(e.get(), 90, 90, 1);
  CellSet painted = live_cells(e.get());
  int undo_before = e->undo_count;

  life_back(e.get());
  EXPECT_EQ(e->generation, 4u);
  EXPECT_EQ(live_cells(e.get()), gen4);
  EXPECT_EQ(e->undo_count, undo_before - 2);  // the paint entry was discarded, not moved
  EXPECT_EQ(e->redo_count, 1);
  life_redo(e.get());
  EXPECT_EQ(e->generation, 5u);
  EXPECT_EQ(live_cells(e.get()), painted);
}

TEST(History, BackDoesNothingAtGenerationZeroOrWithoutAnEarlierEntry) {
  Engine e;
  life_set(e.get(), 1, 1, 1);
  life_back(e.get());
  EXPECT_EQ(e->redo_count, 0);
  life_step(e.get());
  life_destroy(e.get());  // generation 1 with an empty history
  life_init(e.get());
  e->generation = 3;
  life_back(e.get());
  EXPECT_EQ(e->generation, 3u);
  EXPECT_EQ(e->redo_count, 0);
}

TEST(History, UndoStackKeepsTheLatest96Edits) {
  Engine e;
  for (int i = 0; i < 97; ++i) {
    life_checkpoint(e.get());
    life_set(e.get(), i, 0, 1);
  }
  EXPECT_EQ(e->undo_count, kUndoDepth);
  while (e->undo_count > 0)
    life_undo(e.get());
  EXPECT_EQ(live_cells(e.get()), (CellSet{{0, 0}}));  // the state before edit 1 is gone
  EXPECT_EQ(e->redo_count, kUndoDepth);
}

TEST(History, AnEditEmptiesRedoAndARedoKeepsTheRest) {
  Engine e;
  for (int i = 0; i < 3; ++i) {
    life_checkpoint(e.get());
    life_set(e.get(), i, 0, 1);
  }
  life_undo(e.get());
  life_undo(e.get());
  ASSERT_EQ(e->redo_count, 2);
  life_redo(e.get());
  EXPECT_EQ(e->redo_count, 1);
  EXPECT_EQ(live_cells(e.get()), (CellSet{{0, 0}, {1, 0}}));
  life_checkpoint(e.get());
  EXPECT_EQ(e->redo_count, 0);
}

TEST(History, UndoOfAResizeRestoresBoardRuleAndGenerationZeroButNotSettings) {
  Engine e;
  place(e.get(), kGlider, 100, 60);
  life_step(e.get());
  CellSet before = live_cells(e.get());
  e->survival_min = 1;
  e->wrap = 0;
  e->speed = 7.5;
  std::strcpy(e->name, "Kept");
  ASSERT_EQ(life_borders(e.get(), 1, 50, 40), 1);
  life_select(e.get(), 3, 3);
  e->survival_min = 2;  // the rules dialog changes the rule after its own checkpoint
  e->cursor_x = 7;

  life_undo(e.get());
  EXPECT_EQ(e->borders, 0);
  EXPECT_EQ(e->cols, 160);
  EXPECT_EQ(e->rows, 100);
  EXPECT_EQ(e->survival_min, 1);
  EXPECT_EQ(live_cells(e.get()), before);
  EXPECT_EQ(e->selected.size(), 16000u);
  CellMap selection = life_selection(e.get());
  EXPECT_EQ(selection.used, 0u);
  EXPECT_EQ(e->wrap, 0);
  EXPECT_EQ(e->speed, 7.5);
  EXPECT_EQ(e->cursor_x, 7);
  EXPECT_STREQ(e->name, "Kept");
  life_restart(e.get());
  EXPECT_EQ(live_cells(e.get()), pattern(kGlider, 99, 59));
}

TEST(History, ResetGenZeroAfterThirtyStepsAndUndoBack) {
  Engine e;
  place(e.get(), {"OOO", "O..", ".O."}, 30, 30);
  CellSet first = live_cells(e.get());
  for (int i = 0; i < 30; ++i)
    life_step(e.get());
  CellSet gen30 = live_cells(e.get());
  life_restart(e.get());
  EXPECT_EQ(e->generation, 0u);
  EXPECT_EQ(live_cells(e.get()), first);
  EXPECT_EQ(e->history_count, 1);
  EXPECT_EQ(e->population_history[0], 5);
  EXPECT_EQ(e->redo_count, 0);
  life_restart(e.get());  // generation zero is kept, so it can be repeated
  EXPECT_EQ(live_cells(e.get()), first);
  life_undo(e.get());
  life_undo(e.get());
  EXPECT_EQ(e->generation, 30u);
  EXPECT_EQ(live_cells(e.get()), gen30);
  EXPECT_EQ(e->history_count, 31);
}

TEST(History, AfterClearResetGenZeroWaitsForANewGenerationZero) {
  Engine e;
  place(e.get(), kGlider, 30, 30);
  life_step(e.get());
  life_clear(e.get());
  int undo_before = e->undo_count;
  life_restart(e.get());
  EXPECT_EQ(e->undo_count, undo_before);
  place(e.get(), {"OO", "OO"}, 5, 5);  // an edit at generation 0 saves generation zero
  life_step(e.get());
  life_set(e.get(), 0, 0, 1);
  life_restart(e.get());
  EXPECT_EQ(live_cells(e.get()), pattern({"OO", "OO"}, 4, 4));
}

TEST(History, SnapshotCarriesTheCurrentPopulationAndSavedGenerationZero) {
  Engine e;
  place(e.get(), kGlider, 10, 10);
  life_step(e.get());
  life_set(e.get(), 150, 90, 1);
  life_set(e.get(), -40, 5, 1);
  EngineSnapshot snapshot = life_snapshot(e.get());
  EXPECT_EQ(snapshot.history_count, 2);
  EXPECT_EQ(snapshot.population_history.back(), 7);
  EXPECT_EQ(snapshot.generation_zero_grid, e->generation_zero.grid);
  EXPECT_EQ(cells_of(snapshot.outside_cells), (CellSet{{-40, 5}}));
  EXPECT_TRUE(snapshot.generation_zero_outside.empty());
  life_free_snapshot(&snapshot);
  EXPECT_TRUE(snapshot.grid.empty());
  EXPECT_TRUE(snapshot.outside_cells.empty());
}

// A resize after generation 0 keeps the generation and the population history but makes the
// resized board the new generation zero.
TEST(History, ResizeAtALaterGenerationKeepsGenerationAndHistory) {
  Engine e;
  place(e.get(), kGlider, 20, 20);
  for (int i = 0; i < 5; ++i)
    life_step(e.get());
  life_set(e.get(), 45, 45, 1);  // dropped by the resize
  const CellSet at_resize = live_cells(e.get());
  const std::vector<int32_t> history(e->population_history.begin(),
                                     e->population_history.begin() + e->history_count);
  ASSERT_EQ(life_borders(e.get(), 1, 40, 40), 1);
  EXPECT_EQ(e->generation, 5u);
  EXPECT_EQ(e->history_count, 6);
  EXPECT_EQ(std::vector<int32_t>(e->population_history.begin(),
                                 e->population_history.begin() + e->history_count),
            history);
  CellSet kept = at_resize;
  kept.erase({45, 45});
  EXPECT_EQ(live_cells(e.get()), kept);
  life_step(e.get());
  life_restart(e.get());
  EXPECT_EQ(e->generation, 0u);
  EXPECT_EQ(live_cells(e.get()), kept);
  // Undoing Reset Gen 0, the step and the resize brings the generation-5 canvas back, whose
  // generation zero is the glider as first placed.
  life_undo(e.get());
  life_undo(e.get());
  life_undo(e.get());
  EXPECT_EQ(e->borders, 0);
  EXPECT_EQ(e->generation, 5u);
  EXPECT_EQ(live_cells(e.get()), at_resize);
  life_restart(e.get());
  EXPECT_EQ(live_cells(e.get()), pattern(kGlider, 19, 19));
}

// At generation 0 a snapshot records the board itself as generation zero, even when cells
// were painted since generation zero was last saved.
TEST(History, SnapshotAtGenerationZeroTakesTheCurrentCellsAsGenerationZero) {
  Engine e;
  place(e.get(), kGlider, 20, 20);
  life_set(e.get(), 5, 5, 1);      // painted, generation zero not saved again
  life_set(e.get(), -50, -60, 1);  // beyond the window
  const CellSet board = live_cells(e.get());
  life_checkpoint(e.get());
  life_set(e.get(), 6, 6, 1);
  life_undo(e.get());
  ASSERT_EQ(live_cells(e.get()), board);
  for (int i = 0; i < 3; ++i)
    life_step(e.get());
  life_restart(e.get());
  EXPECT_EQ(live_cells(e.get()), board);
}

TEST(History, ResetGenZeroBringsBackCellsBeyondTheWindowExactly) {
  Engine e;
  const CellSet start = [] {
    CellSet cells = pattern(kGlider, -30, -30);
    for (Cell c : pattern({"OOO"}, 158, 50))  // a blinker across the window's right edge
      cells.insert(c);
    cells.insert({1'000'000, -1'000'000});  // dies at once
    cells.insert({INT32_MAX, INT32_MIN});
    return cells;
  }();
  set_cells(e.get(), start);
  for (int i = 0; i < 9; ++i)
    life_step(e.get());
  ASSERT_NE(live_cells(e.get()), start);
  for (int round = 0; round < 2; ++round) {  // generation zero is not used up
    life_restart(e.get());
    EXPECT_EQ(live_cells(e.get()), start) << "round " << round;
    EXPECT_EQ(life_population(e.get()), int32_t(start.size()));
    EXPECT_EQ(e->history_count, 1);
    EXPECT_EQ(e->population_history[0], int32_t(start.size()));
    life_step(e.get());
  }
}

// The generations of the population history's points, each as stored.
static std::vector<uint64_t> point_generations(const LifeEngine *e) {
  std::vector<uint64_t> out;
  for (int32_t k = 0; k < e->history_count; ++k)
    out.push_back(e->population_history.generation(size_t(k)));
  return out;
}

// Advances of any size add one point each at the generation they reached; undo, redo, Back and
// a detached advance carry the generations with the populations.
TEST(History, PointsKeepTheGenerationsTheyWereCountedAt) {
  using Gens = std::vector<uint64_t>;
  Engine e;
  place(e.get(), kGlider, 30, 30);
  life_step(e.get());
  ASSERT_TRUE(life_advance(e.get(), 1024).done());
  std::unique_ptr<LifeEngine> board = life_detach(e.get());
  ASSERT_TRUE(life_advance_board(board.get(), 1024).done());
  life_adopt(e.get(), board.get());
  life_step(e.get());
  EXPECT_EQ(point_generations(e.get()), (Gens{0, 1, 1025, 2049, 2050}));
  life_set(e.get(), 0, 0, 1);  // an edit adds no point
  EXPECT_EQ(point_generations(e.get()), (Gens{0, 1, 1025, 2049, 2050}));

  life_undo(e.get());
  EXPECT_EQ(point_generations(e.get()), (Gens{0, 1, 1025, 2049}));
  life_redo(e.get());
  EXPECT_EQ(point_generations(e.get()), (Gens{0, 1, 1025, 2049, 2050}));
  life_back(e.get());
  EXPECT_EQ(point_generations(e.get()), (Gens{0, 1, 1025, 2049}));
  life_back(e.get());
  EXPECT_EQ(point_generations(e.get()), (Gens{0, 1, 1025}));
  EXPECT_EQ(e->population_history[2], 5u);

  life_run(e.get(), 10);  // a batch run restarts the history where it ends
  EXPECT_EQ(point_generations(e.get()), (Gens{1035}));
  life_restart(e.get());
  EXPECT_EQ(point_generations(e.get()), (Gens{0}));
  life_undo(e.get());
  EXPECT_EQ(point_generations(e.get()), (Gens{1035}));
}

// A full history drops its oldest point with its generation, and a snapshot taken then still
// brings back every generation.
TEST(History, FullHistoryDropsTheOldestGeneration) {
  Engine e;
  place(e.get(), kGlider, 30, 30);
  for (int i = 0; i < kHistoryCapacity - 1; ++i)
    life_step(e.get());
  ASSERT_EQ(e->history_count, kHistoryCapacity);
  ASSERT_TRUE(life_advance(e.get(), 100).done());
  ASSERT_EQ(e->history_count, kHistoryCapacity);
  EXPECT_EQ(e->population_history.generation(0), 1u);
  EXPECT_EQ(e->population_history.generation(size_t(kHistoryCapacity - 2)), 2047u);
  EXPECT_EQ(e->population_history.generation(size_t(kHistoryCapacity - 1)), 2147u);
  const std::vector<uint64_t> before = point_generations(e.get());
  life_step(e.get());
  life_undo(e.get());
  EXPECT_EQ(point_generations(e.get()), before);
}
