// Command dispatch through action, as the buttons and the keyboard call it.
#include <cmath>

#include "gui_harness.h"

using namespace gui;

namespace {

using Commands = WindowTest;

// An edit as the canvas makes one: undo entry first, then the cell, then generation zero
// again when at generation 0.
void edit(int x, int y, int alive) {
  life_checkpoint(&app.e);
  life_set(&app.e, x, y, alive);
  if (app.e.generation == 0) life_remember(&app.e);
}

void start_playing() {
  run("play");
  ASSERT_TRUE(app.running);
}

TEST_F(Commands, StepWhilePlayingPausesAndAddsExactlyOneGeneration) {
  start_playing();
  const uint64_t before = app.e.generation;
  run("step");
  EXPECT_FALSE(app.running);
  EXPECT_EQ(app.timer, 0u);
  EXPECT_EQ(app.e.generation, before + 1);
  EXPECT_EQ(label_text(app.status), "Paused.");
  EXPECT_TRUE(sensitive(app.undo));
  EXPECT_FALSE(sensitive(app.redo));
}

TEST_F(Commands, UndoAtGenerationZeroTakesGenerationZeroFromTheRestoredCanvas) {
  edit(0, 0, 1);
  ASSERT_EQ(life_population(&app.e), 49);
  run("undo");
  EXPECT_EQ(life_population(&app.e), 48);
  EXPECT_EQ(label_text(app.status), "Undid the latest change.");
  EXPECT_TRUE(sensitive(app.redo));
  run("step");
  run("step");
  run("restart");
  EXPECT_EQ(app.e.generation, 0u);
  EXPECT_EQ(life_population(&app.e), 48);
  EXPECT_FALSE(life_alive(&app.e, 0, 0)) << "Reset Gen 0 brought the undone edit back";
}

TEST_F(Commands, UndoWithAnEmptyStackStillReportsIt) {
  gtk_label_set_text(GTK_LABEL(app.status), "Before.");
  ASSERT_EQ(app.e.undo_count, 0);
  run("undo");
  EXPECT_EQ(label_text(app.status), "Undid the latest change.");
  EXPECT_EQ(life_population(&app.e), 48);
}

TEST_F(Commands, BackDropsTheEditsOfTheLatestGenerationAndRedoReturnsThem) {
  for (int i = 0; i < 4; ++i)
    run("step");
  const int32_t at_four = life_population(&app.e);
  run("step");
  const int32_t at_five = life_population(&app.e);
  const int32_t entries = app.e.undo_count;
  edit(-20, -20, 1);
  edit(-22, -20, 1);
  edit(-24, -20, 1);
  run("back");
  EXPECT_EQ(app.e.generation, 4u);
  EXPECT_EQ(life_population(&app.e), at_four);
  EXPECT_EQ(app.e.undo_count, entries - 1) << "the edit entries stayed on the undo stack";
  run("redo");
  EXPECT_EQ(app.e.generation, 5u);
  EXPECT_EQ(life_population(&app.e), at_five + 3);
}

TEST_F(Commands, CommandsWithNothingToDoStopRefreshAndChangeNothingElse) {
  // "back" at generation 0, "redo" with an empty stack, "restart" without generation zero and
  // a name no command has.
  for (const char *command : {"back", "redo", "restart", "no-such-command"}) {
    SCOPED_TRACE(command);
    reset_app();
    if (std::string(command) == "restart") life_free_snapshot(&app.e.generation_zero);
    start_playing();
    life_set(&app.e, 150, 150, 1);  // unrefreshed: the command's refresh must show it
    run(command);
    EXPECT_FALSE(app.running);
    EXPECT_EQ(label_text(app.status), "Paused.");
    EXPECT_EQ(app.e.generation, 0u);
    EXPECT_EQ(life_population(&app.e), 49);
    EXPECT_NE(label_text(app.info).find("Live cells  49"), std::string::npos);
  }
}

TEST_F(Commands, ClearEmptiesTheCanvasAsOneUndoableEdit) {
  run("clear");
  EXPECT_EQ(life_population(&app.e), 0);
  EXPECT_EQ(label_text(app.status), "Canvas cleared.");
  EXPECT_TRUE(sensitive(app.undo));
  run("undo");
  EXPECT_EQ(life_population(&app.e), 48);
}

TEST_F(Commands, RandomFillsTheVisibleCellsOfTheInfiniteCanvas) {
  // A view not aligned to cell edges: column 2 and row −1 are partly visible.
  app.scale = 12;
  app.offset_x = -30;
  app.offset_y = 7;
  const int w = gtk_widget_get_allocated_width(app.canvas);
  const int h = gtk_widget_get_allocated_height(app.canvas);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(app.density), 100);
  run("random");
  const int cols = static_cast<int>(std::ceil(w / 12.0)),
            rows = static_cast<int>(std::ceil(h / 12.0));
  EXPECT_EQ(life_population(&app.e), cols * rows);
  EXPECT_TRUE(life_alive(&app.e, 2, -1));
  EXPECT_TRUE(life_alive(&app.e, 2 + cols - 1, -1 + rows - 1));
  EXPECT_FALSE(life_alive(&app.e, 1, -1));
  EXPECT_FALSE(life_alive(&app.e, 2 + cols, -1));
  EXPECT_FALSE(life_alive(&app.e, 2, -2));
  EXPECT_EQ(app.e.generation, 0u);
  EXPECT_EQ(label_text(app.status), "Generated Generation 0.");
  EXPECT_LE(app.scale, 28) << "the fill is framed";
}

TEST_F(Commands, RandomAtZeroPercentAndOnAFiniteChart) {
  start_playing();
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(app.density), 0);
  run("random");
  EXPECT_FALSE(app.running);
  EXPECT_EQ(life_population(&app.e), 0);
  EXPECT_EQ(label_text(app.status), "Generated Generation 0.");

  ASSERT_EQ(life_borders(&app.e, 1, 30, 20), 1);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(app.density), 100);
  run("random");
  EXPECT_EQ(life_population(&app.e), 30 * 20);
}

TEST_F(Commands, UnselectEndsAPlacementWithoutPausing) {
  start_playing();
  life_select(&app.e, 4, 4);
  app.place_rows = rows_from({"OO", "OO"});
  app.place_count = 2;
  run("unselect");
  EXPECT_TRUE(app.running);
  EXPECT_EQ(app.place_rows, nullptr);
  EXPECT_EQ(app.place_count, 0);
  CellMap selection = life_selection(&app.e);
  EXPECT_EQ(selection.used, 0u);
  EXPECT_EQ(label_text(app.status), "Running.");
}

TEST_F(Commands, DialogCommandsLeavePlaybackAloneAndOpenNothingYet) {
  start_playing();
  for (const char *command : {"rules", "borders", "help"}) {
    SCOPED_TRACE(command);
    run(command);
    pump();
    EXPECT_TRUE(app.running);
    EXPECT_EQ(find_dialog(), nullptr);
  }
}

TEST_F(Commands, NullCommandIsTreatedAsUnknown) {
  start_playing();
  action(nullptr, nullptr);
  EXPECT_FALSE(app.running);
  EXPECT_EQ(life_population(&app.e), 48);
}

}  // namespace
