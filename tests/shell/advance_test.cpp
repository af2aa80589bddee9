// Step sizes, advances on a worker thread and the Jump to Generation dialog, in the window.
#include <climits>
#include <set>

#include "background_save.h"
#include "canvas_store.h"
#include "dialog_script.h"
#include "gui_harness.h"
#include "hashlife.h"
#include "local_storage.h"
#include "patterns.h"
#include "persist.h"

using namespace gui;

namespace {

using Cells = std::set<std::pair<int32_t, int32_t>>;

Cells live_cells(const LifeEngine *engine) {
  Cells out;
  CellMap live = life_live(engine);
  life_map_each(live, [&](const CellEntry &cell) {
    if (cell.cell_value) out.insert({cell.x, cell.y});
  });
  return out;
}

// The cells of the window's canvas after that many single steps, on an engine of its own.
Cells stepped_cells(uint64_t generations) {
  std::unique_ptr<LifeEngine> board = life_detach(&app.e);
  for (uint64_t i = 0; i < generations; ++i)
    life_step(board.get());
  Cells out = live_cells(board.get());
  life_destroy(board.get());
  return out;
}

// An R-pentomino beside the Pulsar: it keeps changing for over a thousand generations.
void r_pentomino() {
  for (auto [x, y] : {std::pair{11, 10}, {12, 10}, {10, 11}, {11, 11}, {11, 12}})
    life_set(&app.e, x, y, 1);
  life_remember(&app.e);
  update();
}

bool progress_shown() {
  GtkWidget *bar = nullptr;
  std::function<void(GtkWidget *)> find = [&](GtkWidget *w) {
    if (GTK_IS_PROGRESS_BAR(w)) bar = w;
    if (GTK_IS_CONTAINER(w)) {
      GList *children = gtk_container_get_children(GTK_CONTAINER(w));
      for (GList *i = children; i; i = i->next)
        find(GTK_WIDGET(i->data));
      g_list_free(children);
    }
  };
  find(app.widgets.main_window);
  return bar && gtk_widget_is_drawable(bar);
}

class Advances : public WindowTest {
 protected:
  void TearDown() override {
    set_advance_budget(0);
    WindowTest::TearDown();
  }
};

TEST(StepText, PowersOfTwoUpToFiveHundredAndTwelveAreWrittenOut) {
  struct Case {
    int shift;
    const char *text;
  } cases[] = {{0, "Step 1"},     {1, "Step 2"},     {9, "Step 512"},
               {10, "Step 2^10"}, {40, "Step 2^40"}, {-3, "Step 1"}};
  for (const Case &c : cases) {
    g_autofree char *text = step_text(c.shift);
    EXPECT_STREQ(text, c.text) << c.shift;
  }
}

TEST(GroupDigits, FollowsTheLocalesGrouping) {
  struct Case {
    CellCount value;
    const char *separator, *grouping, *text;
  } cases[] = {
      {0, ",", "\3", "0"},
      {999, ",", "\3", "999"},
      {1000, ",", "\3", "1,000"},
      {1234567, ".", "\3", "1.234.567"},
      {UINT64_MAX, ",", "\3", "18,446,744,073,709,551,615"},
      {CellCount{1574122161887697318} * 1000 + 401, ",", "\3", "1,574,122,161,887,697,318,401"},
      {12345678, ",", "\3\2", "1,23,45,678"},  // groups of 3, then of 2
      {12345678, ",", "\3\x7f", "12345,678"},  // one group, then no more
      {1234567, "\u202f", "\3", "1\u202f234\u202f567"},
      {1234567, "", "\3", "1234567"},
      {1234567, ",", "", "1234567"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(group_digits(c.value, c.separator, c.grouping), c.text) << c.text;
}

TEST(ParseGeneration, WholeNumbersAfterTheCurrentUpToTheLast) {
  uint64_t target = 0;
  struct Good {
    const char *text;
    uint64_t current, target;
  } good[] = {{"1", 0, 1},
              {" 1000000 ", 5, 1000000},
              {"1,000,000", 0, 1000000},
              {"1 000_000", 0, 1000000},
              {"9223372036854775806", 0, kMaxGeneration},
              {"0009", 8, 9}};
  for (const Good &c : good) {
    EXPECT_TRUE(parse_generation(c.text, c.current, &target)) << c.text;
    EXPECT_EQ(target, c.target) << c.text;
  }
  struct Bad {
    const char *text;
    uint64_t current;
  } bad[] = {{"", 0},
             {"0", 0},
             {"5", 5},
             {"4", 5},
             {"-3", 0},
             {"+3", 0},
             {"1.5", 0},
             {"1e6", 0},
             {"9223372036854775807", 0},
             {"9223372036854775808", 0},
             {"abc", 0},
             {"12a", 0},
             {",12", 0},
             {"12,", 0},
             {"1,,2", 0},
             {"99999999999999999999999", 0},
             {"١٢", 0},
             {"18446744073709551617", 0}};
  for (const Bad &c : bad) {
    target = 77;
    EXPECT_FALSE(parse_generation(c.text, c.current, &target)) << c.text;
    EXPECT_EQ(target, 77u) << c.text;
  }
  EXPECT_FALSE(parse_generation(nullptr, 0, &target));
}

TEST_F(Advances, BracketsHalveAndDoubleTheStepWithinItsRange) {
  auto press = [](guint key, int times) {
    for (int i = 0; i < times; ++i)
      events::key(app.widgets.main_window, key);
  };
  press(GDK_KEY_bracketleft, 1);
  EXPECT_EQ(app.playback.step_shift, 0);
  press(GDK_KEY_bracketright, 10);
  EXPECT_EQ(app.playback.step_shift, 10);
  EXPECT_NE(texts_in(app.widgets.main_window).find("Step 2^10"), std::string::npos);
  press(GDK_KEY_bracketright, 45);
  EXPECT_EQ(app.playback.step_shift, 40);
  EXPECT_NE(texts_in(app.widgets.main_window).find("Step 2^40"), std::string::npos);
  press(GDK_KEY_bracketleft, 38);
  EXPECT_EQ(app.playback.step_shift, 2);
  EXPECT_NE(texts_in(app.widgets.main_window).find("Step 4"), std::string::npos);
  EXPECT_FALSE(app.playback.running) << "changing the step does not stop or start anything";
}

// A step of 2^10: the same cells as 1024 single steps, one undo entry, and Back returns to the
// canvas before it.
TEST_F(Advances, OneStepOfManyGenerationsIsOneUndoEntryThatBackReturnsFrom) {
  r_pentomino();
  const Cells before = live_cells(&app.e);
  const Cells expected = stepped_cells(1024);
  set_step_shift(10);
  const int32_t undo = app.e.undo_count;
  events::key(app.widgets.main_window, GDK_KEY_period);
  ASSERT_TRUE(run_until([] { return app.e.generation == 1024; }));
  EXPECT_EQ(live_cells(&app.e), expected);
  EXPECT_EQ(app.e.undo_count, undo + 1);
  EXPECT_NE(label_text(app.widgets.info).find("GENERATION  1024  "), std::string::npos)
      << label_text(app.widgets.info);
  run("back");
  EXPECT_EQ(app.e.generation, 0u);
  EXPECT_EQ(live_cells(&app.e), before);
}

// Once an advance of a step's size has been quick, the next one runs at once on the main thread
// (the canvas's store keeps what it learnt), with the same cells and one undo entry.
TEST_F(Advances, AQuickStepSizeAdvancesWithoutAWorker) {
  r_pentomino();
  const Cells expected = stepped_cells(32);
  set_step_shift(4);
  events::key(app.widgets.main_window, GDK_KEY_period);
  ASSERT_TRUE(run_until([] { return app.e.generation == 16; }));
  const int32_t undo = app.e.undo_count;
  events::key(app.widgets.main_window, GDK_KEY_period);
  EXPECT_FALSE(advance_busy());
  EXPECT_EQ(app.e.generation, 32u) << "done before the key's handler returned";
  EXPECT_EQ(live_cells(&app.e), expected);
  EXPECT_EQ(app.e.undo_count, undo + 1);
  EXPECT_NE(label_text(app.widgets.info).find("GENERATION  32  "), std::string::npos);
}

TEST_F(Advances, PlaybackAdvancesOneStepATick) {
  r_pentomino();
  set_step_shift(3);
  gtk_range_set_value(GTK_RANGE(app.widgets.speed_scale), 0.1);
  const int32_t undo = app.e.undo_count;
  run("play");
  ASSERT_TRUE(run_until([] { return app.e.generation >= 24; }));
  run("play");
  EXPECT_FALSE(app.playback.running);
  EXPECT_EQ(app.e.generation % 8, 0u);
  EXPECT_EQ(app.e.undo_count, undo + static_cast<int32_t>(app.e.generation / 8));
  const uint64_t stopped_at = app.e.generation;
  run_for(250);
  EXPECT_EQ(app.e.generation, stopped_at) << "an advance outlived the pause";
}

// A step of two generations while playing: every tick advances exactly two generations as one
// undo entry, to the cells that single steps give, whichever way the advance runs.
TEST_F(Advances, PlaybackWithAStepOfTwoAdvancesTwoGenerationsATick) {
  r_pentomino();
  std::unique_ptr<LifeEngine> reference = life_detach(&app.e);
  set_step_shift(1);
  gtk_range_set_value(GTK_RANGE(app.widgets.speed_scale), 0.1);
  const int32_t undo = app.e.undo_count;
  std::vector<uint64_t> seen;
  run("play");
  ASSERT_TRUE(run_until([&] {
    if (seen.empty() || seen.back() != app.e.generation) seen.push_back(app.e.generation);
    return app.e.generation >= 12;
  }));
  run("play");
  ASSERT_TRUE(run_until([] { return !advance_busy(); }));
  for (size_t i = 1; i < seen.size(); ++i)
    EXPECT_EQ(seen[i] - seen[i - 1], 2u) << "from generation " << seen[i - 1];
  EXPECT_EQ(app.e.generation % 2, 0u);
  EXPECT_EQ(app.e.undo_count, undo + static_cast<int32_t>(app.e.generation / 2));
  for (uint64_t g = 0; g < app.e.generation; ++g)
    life_step(reference.get());
  EXPECT_EQ(live_cells(&app.e), live_cells(reference.get()));
  life_destroy(reference.get());
}

// A step that would pass the last generation stops with its message and changes nothing,
// whether Step or playback asked for it and however many generations the step has; the steps
// that fit still reach the bound itself.
TEST_F(Advances, AStepPastTheLastGenerationStopsWithItsMessage) {
  r_pentomino();
  app.e.generation = kMaxGeneration - 3;
  update();
  struct Case {
    int shift;
    const char *command;  // "step" or "play"
    uint64_t generation;  // where the canvas is afterwards
  } cases[] = {{2, "step", kMaxGeneration - 3}, {1, "step", kMaxGeneration - 1},
               {1, "play", kMaxGeneration - 1}, {0, "step", kMaxGeneration},
               {0, "step", kMaxGeneration},     {0, "play", kMaxGeneration}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.command) + " of 2^" + std::to_string(c.shift));
    const uint64_t before = app.e.generation;
    set_step_shift(c.shift);
    run(c.command);
    if (std::string(c.command) == "play") {
      ASSERT_TRUE(run_until([] { return !app.playback.running; }));
    }
    ASSERT_TRUE(run_until([] { return !advance_busy(); }));
    EXPECT_EQ(app.e.generation, c.generation);
    if (app.e.generation == before) {
      EXPECT_EQ(label_text(app.widgets.status), kMessageGenerationBound);
    } else {
      EXPECT_NE(label_text(app.widgets.status), kMessageGenerationBound);
    }
  }
}

// Types the text into the jump dialog and presses Enter there, which jumps: Jump is the
// default. Records the text the field held before.
DialogStep type_and_enter(std::string text, std::string *kept = nullptr) {
  return {"Jump to Generation", [text, kept](GtkDialog *dialog) {
            std::vector<GtkWidget *> fields = entries_of(dialog);
            EXPECT_EQ(fields.size(), 1u);
            if (fields.empty()) return int(GTK_RESPONSE_CANCEL);
            if (kept) *kept = gtk_entry_get_text(GTK_ENTRY(fields[0]));
            gtk_entry_set_text(GTK_ENTRY(fields[0]), text.c_str());
            // Enter in the field activates the window's default, which must be Jump. (GTK
            // clicks an activated button a quarter of a second later; clicking it now keeps
            // the next step from finding this dialog still open.)
            EXPECT_TRUE(gtk_entry_get_activates_default(GTK_ENTRY(fields[0])));
            GtkWidget *jump = gtk_window_get_default_widget(GTK_WINDOW(dialog));
            EXPECT_TRUE(jump && GTK_IS_BUTTON(jump) &&
                        std::string(gtk_button_get_label(GTK_BUTTON(jump))) == "Jump");
            if (jump) gtk_button_clicked(GTK_BUTTON(jump));
            return int(GTK_RESPONSE_NONE);
          }};
}

TEST_F(Advances, JumpRefusesGenerationsNotAfterTheCurrentOneKeepingTheText) {
  r_pentomino();
  life_step(&app.e);
  life_step(&app.e);  // at generation 2
  const Cells expected = stepped_cells(298);
  const int32_t undo = app.e.undo_count;
  std::string errors[2], kept[2];
  DialogScript script({type_and_enter("2"), error_closed(&errors[0]),
                       type_and_enter("soon", &kept[0]), error_closed(&errors[1]),
                       type_and_enter("300", &kept[1])});
  events::key(app.widgets.main_window, GDK_KEY_j, GDK_CONTROL_MASK);
  EXPECT_EQ(script.pending(), 0u);
  for (const std::string &error : errors)
    EXPECT_EQ(error, "Enter a generation after the current one.");
  EXPECT_EQ(kept[0], "2");
  EXPECT_EQ(kept[1], "soon");
  ASSERT_TRUE(run_until([] { return app.e.generation == 300; }));
  EXPECT_EQ(live_cells(&app.e), expected);
  EXPECT_EQ(app.e.undo_count, undo + 1);
  EXPECT_EQ(label_text(app.widgets.status), "Jumped to generation 300.");
}

// "Canvas loaded." lasts until the canvas changes; the jump that changes it says so instead of
// leaving the status line blank.
TEST_F(Advances, AJumpAfterALoadShowsItsMessage) {
  r_pentomino();
  set_status_until_change("Canvas loaded.");
  ASSERT_TRUE(advance_start(500, AdvanceKind::kJump));
  ASSERT_TRUE(run_until([] { return app.e.generation == 500; }));
  EXPECT_EQ(label_text(app.widgets.status), "Jumped to generation 500.");
}

TEST_F(Advances, CancelledJumpChangesNothing) {
  std::vector<std::string> buttons;
  DialogScript script({{"Jump to Generation", [&buttons](GtkDialog *dialog) {
                          buttons = button_labels(dialog);
                          return int(GTK_RESPONSE_CANCEL);
                        }}});
  run("jump");
  EXPECT_EQ(script.pending(), 0u);
  EXPECT_EQ(buttons, (std::vector<std::string>{"Cancel", "Jump"}));
  EXPECT_FALSE(advance_busy());
  EXPECT_EQ(app.e.generation, 0u);
}

// A long jump on a full chart: the window keeps zooming and panning, the progress shows, and
// Stop ends it with the canvas as it was.
TEST_F(Advances, LongJumpShowsProgressAndStopCancelsIt) {
  ASSERT_EQ(life_borders(&app.e, 1, 512, 512), 1);
  std::srand(5);
  life_random_region(&app.e, 0, 0, 512, 512, 0.4);
  update();
  const Cells before = live_cells(&app.e);
  const int32_t undo = app.e.undo_count;
  DialogScript script({type_and_enter("1000000000")});
  run("jump");
  EXPECT_TRUE(jump_busy());
  EXPECT_EQ(button_label(app.widgets.play), "■  Stop");
  EXPECT_NE(label_text(app.widgets.info).find("Jumping"), std::string::npos);
  ASSERT_TRUE(run_until(progress_shown)) << "no progress after half a second";
  const double scale = app.view.scale;
  run("plus");
  EXPECT_GT(app.view.scale, scale) << "zooming while the jump runs";
  EXPECT_TRUE(jump_busy());
  events::click(app.widgets.play);
  EXPECT_FALSE(jump_busy());
  EXPECT_EQ(label_text(app.widgets.status), "Jump cancelled.");
  run_for(200);
  EXPECT_FALSE(progress_shown());
  EXPECT_EQ(app.e.generation, 0u);
  EXPECT_EQ(app.e.undo_count, undo);
  EXPECT_EQ(live_cells(&app.e), before);
}

// The progress row's Cancel while playback's long step runs: playback pauses and says so, and
// the canvas stays as it was.
TEST_F(Advances, CancelInTheProgressRowPausesPlayback) {
  ASSERT_EQ(life_borders(&app.e, 1, 512, 512), 1);
  std::srand(5);
  life_random_region(&app.e, 0, 0, 512, 512, 0.4);
  update();
  const Cells before = live_cells(&app.e);
  set_step_shift(20);
  run("play");
  ASSERT_TRUE(run_until(progress_shown)) << "no progress row";
  std::vector<GtkWidget *> cancel;
  find_buttons(app.widgets.main_window, "Cancel", &cancel);
  std::erase_if(cancel, [](GtkWidget *b) { return !gtk_widget_is_drawable(b); });
  ASSERT_EQ(cancel.size(), 1u);
  events::click(cancel[0]);
  EXPECT_FALSE(advance_busy());
  EXPECT_FALSE(app.playback.running);
  EXPECT_EQ(label_text(app.widgets.status), "Paused.");
  run_for(200);
  EXPECT_FALSE(progress_shown());
  EXPECT_EQ(app.e.generation, 0u);
  EXPECT_EQ(live_cells(&app.e), before);
}

// Escape cancels a long jump as its Stop does, and the progress row takes the room kept for it:
// the controls above it stay where they were.
TEST_F(Advances, EscapeCancelsALongJumpAndItsProgressMovesNoRow) {
  ASSERT_EQ(life_borders(&app.e, 1, 512, 512), 1);
  std::srand(5);
  life_random_region(&app.e, 0, 0, 512, 512, 0.4);
  update();
  layout();
  pump();
  auto play_top = [] {
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(app.widgets.play, app.widgets.main_window, 0, 0, &x, &y);
    return y;
  };
  const int before_top = play_top();
  const Cells before = live_cells(&app.e);
  DialogScript script({type_and_enter("1000000000")});
  run("jump");
  ASSERT_TRUE(jump_busy());
  ASSERT_TRUE(run_until(progress_shown)) << "no progress after half a second";
  layout();
  pump();
  EXPECT_EQ(play_top(), before_top) << "the progress row pushed the controls";
  events::key(app.widgets.main_window, GDK_KEY_Escape);
  EXPECT_FALSE(jump_busy());
  EXPECT_EQ(label_text(app.widgets.status), "Jump cancelled.");
  run_for(200);
  EXPECT_FALSE(progress_shown());
  EXPECT_EQ(app.e.generation, 0u);
  EXPECT_EQ(live_cells(&app.e), before);
}

TEST_F(Advances, JumpOverTheMemoryBudgetStopsWithTheEnginesMessage) {
  r_pentomino();
  const Cells before = live_cells(&app.e);
  set_advance_budget(1);
  DialogScript script({type_and_enter("5000")});
  run("jump");
  ASSERT_TRUE(run_until([] { return !advance_busy(); }));
  EXPECT_NE(label_text(app.widgets.status).find("memory"), std::string::npos)
      << label_text(app.widgets.status);
  EXPECT_EQ(app.e.generation, 0u);
  EXPECT_EQ(live_cells(&app.e), before);
}

// An edit while a step is on its way wins: the step's result belongs to the canvas before it.
TEST_F(Advances, AnEditDuringAnAdvanceDropsItsResult) {
  ASSERT_EQ(life_borders(&app.e, 1, 512, 512), 1);
  std::srand(6);
  life_random_region(&app.e, 0, 0, 512, 512, 0.4);
  set_step_shift(20);
  run("step");
  ASSERT_TRUE(advance_busy());
  gtk_widget_grab_focus(app.widgets.canvas);
  events::key(app.widgets.main_window, GDK_KEY_Return);  // makes the cursor cell alive
  EXPECT_FALSE(advance_busy());
  const Cells edited = live_cells(&app.e);
  run_for(200);
  EXPECT_EQ(app.e.generation, 0u);
  EXPECT_EQ(live_cells(&app.e), edited);
}

// The progress area's Cancel during a long jump: the status line says the jump was cancelled,
// and the info line is back from "Jumping" to the canvas as it was.
TEST_F(Advances, CancelOfALongJumpLeavesTheStatusLineAsTheCanvasIs) {
  ASSERT_EQ(life_borders(&app.e, 1, 512, 512), 1);
  std::srand(7);
  life_random_region(&app.e, 0, 0, 512, 512, 0.4);
  update();
  const Cells before = live_cells(&app.e);
  DialogScript script({type_and_enter("1000000000")});
  run("jump");
  ASSERT_TRUE(jump_busy());
  ASSERT_TRUE(run_until(progress_shown)) << "no progress after half a second";
  std::vector<GtkWidget *> cancels;
  find_buttons(app.widgets.main_window, "Cancel", &cancels);
  std::erase_if(cancels, [](GtkWidget *b) { return !gtk_widget_is_drawable(b); });
  ASSERT_EQ(cancels.size(), 1u) << "one Cancel beside the progress";
  events::click(cancels[0]);
  EXPECT_FALSE(jump_busy());
  EXPECT_EQ(label_text(app.widgets.status), "Jump cancelled.");
  const std::string info = label_text(app.widgets.info);
  EXPECT_EQ(info.find("Jumping"), std::string::npos) << info;
  EXPECT_NE(info.find("GENERATION  0  "), std::string::npos) << info;
  EXPECT_EQ(button_label(app.widgets.play).find("Stop"), std::string::npos)
      << button_label(app.widgets.play);
  run_for(200);
  EXPECT_FALSE(progress_shown());
  EXPECT_EQ(label_text(app.widgets.status), "Jump cancelled.") << "the dropped result spoke";
  EXPECT_EQ(app.e.generation, 0u);
  EXPECT_EQ(live_cells(&app.e), before);
}

// An edit that goes straight into the cells while a jump runs, as a paste or a drop does
// without a command: the canvas is not vast, so it changes in its window or in the tiles beyond
// it, and either way the jump's result belongs to the canvas before the edit.
TEST_F(Advances, AnEditStraightIntoTheCellsDuringAJumpDropsItsResult) {
  const struct {
    const char *name;
    int32_t x, y;
  } edits[] = {{"in the window", 5, 5}, {"beyond the window", -400, -300}};
  for (const auto &edit : edits) {
    SCOPED_TRACE(edit.name);
    reset_app();
    r_pentomino();
    ASSERT_FALSE(life_is_vast(&app.e));
    ASSERT_TRUE(advance_start(1000, AdvanceKind::kJump));
    life_set(&app.e, edit.x, edit.y, 1);  // straight to the engine, so nothing cancels the jump
    const Cells edited = live_cells(&app.e);
    ASSERT_TRUE(run_until([] { return !advance_busy(); }));
    run_for(50);
    EXPECT_EQ(app.e.generation, 0u);
    EXPECT_EQ(live_cells(&app.e), edited);
  }
}

// The writer's copy of a held plane counts in the canvas's one budget: taking it past the budget
// costs the oldest undo steps, with the status line saying so, and the copy is made whole all
// the same; it counts until its writer drops it.
TEST_F(Advances, TheWritersCopyOfAHeldPlaneCountsInTheBudget) {
  std::srand(12);
  life_random_region(&app.e, 0, 0, 160, 100, 0.4);
  AdvanceControl tree;
  tree.store = AdvanceStore::kHashLife;
  for (int jump = 0; jump < 6; ++jump)
    ASSERT_TRUE(life_advance(&app.e, 64, tree).done());
  ASSERT_TRUE(life_is_vast(&app.e));
  app.e.hashlife->trim();
  const uint64_t copy_bytes = store_copy_bytes(&app.e);
  ASSERT_GT(copy_bytes, 0u);
  const uint64_t budget = app.e.hashlife->used_bytes() + copy_bytes / 2;
  set_advance_budget(budget);
  const int32_t undo = app.e.undo_count;
  const Cells cells = live_cells(&app.e);
  std::unique_ptr<LifeEngine> copy = document_copy(app.e);
  EXPECT_EQ(label_text(app.widgets.status).find("Dropped the oldest undo steps"), 0u)
      << label_text(app.widgets.status);
  EXPECT_LT(app.e.undo_count, undo);
  EXPECT_GT(writer_copy_bytes(), 0u);
  EXPECT_LE(app.e.hashlife->used_bytes() + writer_copy_bytes(), budget);
  EXPECT_EQ(live_cells(copy.get()), cells);
  copy.reset();
  EXPECT_EQ(writer_copy_bytes(), 0u);
  // Within the budget, nothing is dropped.
  set_advance_budget(0);
  const int32_t kept = app.e.undo_count;
  copy = document_copy(app.e);
  EXPECT_EQ(app.e.undo_count, kept);
  copy.reset();
  // Generation zero held as a plane while the cells are tiles again: its copy counts alone.
  auto store = std::make_shared<HashLife>(life_rule_table(&app.e));
  life_set_vast(&app.e, std::make_shared<const PlaneRoot>(store, life_plane(&app.e, store.get())));
  life_remember(&app.e);
  ASSERT_TRUE(life_flatten(&app.e, uint64_t{1} << 30));
  ASSERT_FALSE(life_is_vast(&app.e));
  ASSERT_TRUE(app.e.generation_zero.plane);
  copy = document_copy(app.e);
  EXPECT_GT(writer_copy_bytes(), 0u);
  EXPECT_EQ(live_cells(copy.get()), live_cells(&app.e));
}

void make_vast() {
  auto store = std::make_shared<HashLife>(life_rule_table(&app.e));
  life_set_vast(&app.e, std::make_shared<const PlaneRoot>(store, life_plane(&app.e, store.get())));
}

// A canvas held as a quadtree plane changes by a new plane, not by its window or tiles: an edit
// that reaches the engine while an advance runs still drops the advance's result.
TEST_F(Advances, AnEditOfAVastCanvasDuringAnAdvanceDropsItsResult) {
  r_pentomino();
  make_vast();
  ASSERT_TRUE(life_is_vast(&app.e));
  ASSERT_TRUE(advance_start(1000, AdvanceKind::kJump));
  life_set(&app.e, -50, -50, 1);  // straight to the engine, so nothing cancels the advance
  const Cells edited = live_cells(&app.e);
  ASSERT_TRUE(run_until([] { return !advance_busy(); }));
  EXPECT_EQ(app.e.generation, 0u);
  EXPECT_EQ(live_cells(&app.e), edited);
}

}  // namespace

namespace {

// Whether every living cell is drawn inside the canvas.
bool pattern_in_view() {
  CellBounds b{};
  if (!life_live_bounds(&app.e, &b)) return true;
  const double s = app.view.scale;
  return b.min_x * s + app.view.offset_x >= 0 && b.min_y * s + app.view.offset_y >= 0 &&
         (double(b.max_x) + 1) * s + app.view.offset_x <=
             gtk_widget_get_allocated_width(app.widgets.canvas) &&
         (double(b.max_y) + 1) * s + app.view.offset_y <=
             gtk_widget_get_allocated_height(app.widgets.canvas);
}

// Auto Fit, off by default, keeps a glider gun's growing stream in view after a jump, and the
// preferences keep it.
TEST_F(Advances, AutoFitKeepsAGunsStreamInViewAfterAJump) {
  EXPECT_EQ(app.view.auto_fit, 0);
  life_clear(&app.e);
  const PatternDef &gun = patterns[2];
  ASSERT_STREQ(gun.name, "Gosper gun");
  life_stamp(&app.e, gun.row_strings, gun.row_count, 0, 0, false);
  update();
  position_board(true, false);
  ASSERT_TRUE(pattern_in_view());
  for (const bool fit : {false, true}) {
    SCOPED_TRACE(fit ? "Auto Fit" : "without");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(app.widgets.auto_fit), fit);
    ASSERT_TRUE(advance_start(2000, AdvanceKind::kJump));
    ASSERT_TRUE(run_until([] { return !advance_busy(); }, 20000));
    EXPECT_EQ(pattern_in_view(), fit);
  }
  g_autofree char *text = preferences_text(0, false, true);
  EXPECT_STREQ(text, "{\"theme\":\"Dark\",\"tour_seen\":false,\"auto_fit\":true}");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(app.widgets.auto_fit), FALSE);
}

}  // namespace

namespace {

// Auto Fit zooms back in once the pattern has shrunk enough to fit at twice the zoom or more,
// and leaves the view alone while it only shrinks a little or breathes.
TEST_F(Advances, AutoFitZoomsBackInOnlyWhenThePatternWouldFitAtTwiceTheZoom) {
  struct Case {
    const char *name;
    Cells cells;  // a lone cell among them dies in the first step
    bool zooms_in;
  };
  const Case cases[] = {
      {"a far cell dies", {{0, 1}, {1, 1}, {2, 1}, {400, 1}}, true},
      {"a near cell dies", {{0, 1}, {1, 1}, {2, 1}, {100, 1}, {101, 1}, {102, 1}, {140, 1}}, false},
      {"a blinker breathes", {{0, 1}, {1, 1}, {2, 1}}, false},
  };
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(app.widgets.auto_fit), TRUE);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    life_clear(&app.e);
    for (const auto &[x, y] : c.cells)
      life_set(&app.e, x, y, 1);
    position_board(true, false);
    const double scale = app.view.scale, offset_x = app.view.offset_x;
    for (int step = 0; step < 4; ++step) {
      life_step(&app.e);
      keep_pattern_in_view();
      EXPECT_TRUE(pattern_in_view());
    }
    if (c.zooms_in) {
      EXPECT_GE(app.view.scale, 2 * scale);
    } else {
      EXPECT_EQ(app.view.scale, scale);
      EXPECT_EQ(app.view.offset_x, offset_x);
    }
  }
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(app.widgets.auto_fit), FALSE);
}

}  // namespace
