// The keyboard on the real window: shortcut tables, the cell cursor, selection edits, keys that
// belong to a focused text field, and copy and paste through the CLIPBOARD selection.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "clipboard.h"
#include "dialog_script.h"
#include "input_fixture.h"
#include "key_table.h"

namespace {

// Drives the real window with synthetic key events and checks what they leave on the board, in the
// view, the selection, the undo history, the clipboard and the dialogs. Many tests walk a table of
// cases: a row puts the shared global app in a known state, sends its keys through the window,
// then compares the results. Tables that need a fresh window state per row call SetUp by hand,
// because the test framework runs it only once per test. Where it matters who handled a key, an
// observer on the main window reports whether it was passed on.
constexpr guint kShift = GDK_SHIFT_MASK;
constexpr guint kCtrl = GDK_CONTROL_MASK;

class KeysTest : public InputTest {
 protected:
  // Built with the fixture object, which happens after SetUpTestSuite has started the window, so
  // it relies on main_window being set by then.
  events::KeyObserver observer{app.widgets.main_window};
};

// An edit of cell (3, 3) as one undo step, the way the pointer makes one.
void paint_cell_3_3() {
  // The checkpoint has to come before the change: undo then returns to the board without the cell.
  // Taken afterwards, it would record the board with (3, 3) already alive.
  life_checkpoint(&app.e);
  life_set(&app.e, 3, 3, 1);
}

// The tool, the radio buttons that show it and the message of the button that chose it.
void expect_tool(int tool, const char *message) {
  // The buttons are looked up by their visible text, so the check covers what the user sees as
  // well as the stored tool number.
  std::vector<GtkWidget *> paint, erase;
  gui::find_buttons(app.widgets.main_window, "Paint", &paint);
  gui::find_buttons(app.widgets.main_window, "Erase", &erase);
  // These guard the [0] accesses below. A failed ASSERT leaves only this helper, so the calling
  // test goes on with its next row.
  ASSERT_EQ(paint.size(), 1u);
  ASSERT_EQ(erase.size(), 1u);
  EXPECT_EQ(app.input.tool, tool);
  // The two comparisons make the radio buttons exclusive: with tool 1, Paint must be off and Erase
  // on.
  EXPECT_EQ(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(paint[0])), tool == 0);
  EXPECT_EQ(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(erase[0])), tool == 1);
  EXPECT_EQ(gui::label_text(app.widgets.status), message);
}

// One row of the shortcut table. Both setup and check may be null: without setup the key meets the
// plain fixture state, and without check only passed_on is tested.
struct ShortcutCase {
  const char *name;
  guint keyval;
  guint state;
  bool passed_on;  // the window's handler let the key go on
  std::function<void()> setup;
  std::function<void()> check;
};

// Zoom rows start from the fixture's scale of 12, so one step in gives 14.4 and one step out gives
// 10. The b row first chooses erase, since paint is already the fixture's tool and the key would
// otherwise change nothing. The b, e and h rows expect the key to be passed on although it takes
// effect.
const ShortcutCase kShortcuts[] = {
    {"period steps", GDK_KEY_period, 0, false,
     [] {
       set_alive({{1, 1}, {2, 1}, {3, 1}});
     },
     [] { EXPECT_EQ(app.e.generation, 1u); }},
    {"f fits", GDK_KEY_f, 0, false,
     [] {
       // One live cell gives Fit a box to frame. The check asks only that the scale has left the
       // fixture's 12, as the fitted value depends on the canvas size.
       set_alive({{0, 0}});
     },
     [] { EXPECT_NE(app.view.scale, 12.0); }},
    {"shift f fits", GDK_KEY_F, kShift, false,
     [] {
       set_alive({{0, 0}});
     },
     [] { EXPECT_NE(app.view.scale, 12.0); }},
    {"plus zooms in", GDK_KEY_plus, kShift, false, nullptr,
     [] { EXPECT_DOUBLE_EQ(app.view.scale, 12 * 1.2); }},
    {"equal zooms in", GDK_KEY_equal, 0, false, nullptr,
     [] { EXPECT_DOUBLE_EQ(app.view.scale, 12 * 1.2); }},
    {"minus zooms out", GDK_KEY_minus, 0, false, nullptr,
     [] { EXPECT_DOUBLE_EQ(app.view.scale, 12 / 1.2); }},
    {"b picks paint and its radio button", GDK_KEY_b, 0, true, [] { choose_tool(1); },
     [] { expect_tool(0, "Drag to paint cells."); }},
    {"e picks erase and its radio button", GDK_KEY_E, kShift, true, nullptr,
     [] { expect_tool(1, "Drag to erase cells."); }},
    {"h turns pan on through its button", GDK_KEY_h, 0, true, nullptr,
     [] {
       EXPECT_EQ(app.input.pan, 1);
       EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(app.widgets.pan_button)));
     }},
    {"other letters pass", GDK_KEY_q, 0, true, nullptr, [] { EXPECT_EQ(app.view.scale, 12.0); }},
    {"ctrl z undoes", GDK_KEY_z, kCtrl, false, paint_cell_3_3,
     [] {
       EXPECT_FALSE(life_alive(&app.e, 3, 3));
       EXPECT_EQ(gui::label_text(app.widgets.status), "Undid the latest change.");
     }},
    {"ctrl shift z redoes", GDK_KEY_Z, kCtrl | kShift, false,
     [] {
       // Painting and then undoing leaves the edit ready to be redone and the cell dead, so a live
       // (3, 3) afterwards can only come from the key.
       paint_cell_3_3();
       life_undo(&app.e);
     },
     [] { EXPECT_TRUE(life_alive(&app.e, 3, 3)); }},
    {"meta z undoes", GDK_KEY_z, GDK_META_MASK, false, paint_cell_3_3,
     [] { EXPECT_FALSE(life_alive(&app.e, 3, 3)); }},
    {"ctrl y redoes", GDK_KEY_y, kCtrl, false,
     [] {
       paint_cell_3_3();
       life_undo(&app.e);
     },
     [] { EXPECT_TRUE(life_alive(&app.e, 3, 3)); }},
    {"ctrl r resets to generation zero", GDK_KEY_r, kCtrl, false,
     [] {
       // The order matters: generation zero is recorded after the three cells are set, so it holds
       // them rather than the empty board that SetUp recorded, and before the step, which gives
       // the reset something to take back.
       set_alive({{1, 1}, {2, 1}, {3, 1}});
       life_remember(&app.e);
       life_step(&app.e);
     },
     [] {
       EXPECT_EQ(app.e.generation, 0u);
       EXPECT_EQ(live(), (Cells{{1, 1}, {2, 1}, {3, 1}}));
     }},
    {"ctrl period is no step", GDK_KEY_period, kCtrl, true, nullptr,
     [] { EXPECT_EQ(app.e.generation, 0u); }},
    {"ctrl g passes", GDK_KEY_g, kCtrl, true, nullptr, nullptr},
    {"p starts playback", GDK_KEY_p, 0, false, nullptr, [] { EXPECT_TRUE(app.playback.running); }},
    {"shift p stops it", GDK_KEY_P, kShift, false, [] { toggle_life(); },
     [] { EXPECT_FALSE(app.playback.running); }},
    {"ctrl a selects every live cell", GDK_KEY_a, kCtrl, false,
     [] {
       // Two of these lie outside the canvas, which shows that Select All is not limited to the
       // view: at 12 pixels a cell and an offset of 300, column -40 is centred at pixel -174 and
       // column 900 at 11106.
       set_alive({{1, 1}, {-40, 7}, {900, -3}});
       life_select(&app.e, 2, 2);  // a dead cell already selected stays so
     },
     [] {
       EXPECT_EQ(selected(), (Cells{{1, 1}, {-40, 7}, {900, -3}, {2, 2}}));
       // Selecting is no edit, so it must leave no undo entry.
       EXPECT_EQ(app.e.undo_count, 0);
       EXPECT_TRUE(gtk_widget_get_sensitive(app.widgets.unselect));
     }},
    {"ctrl plus zooms in", GDK_KEY_plus, kCtrl | kShift, false, nullptr,
     [] { EXPECT_DOUBLE_EQ(app.view.scale, 12 * 1.2); }},
    {"ctrl equal zooms in", GDK_KEY_equal, kCtrl, false, nullptr,
     [] { EXPECT_DOUBLE_EQ(app.view.scale, 12 * 1.2); }},
    {"keypad plus zooms in", GDK_KEY_KP_Add, 0, false, nullptr,
     [] { EXPECT_DOUBLE_EQ(app.view.scale, 12 * 1.2); }},
    {"ctrl minus zooms out", GDK_KEY_minus, kCtrl, false, nullptr,
     [] { EXPECT_DOUBLE_EQ(app.view.scale, 12 / 1.2); }},
    {"keypad minus zooms out", GDK_KEY_KP_Subtract, 0, false, nullptr,
     [] { EXPECT_DOUBLE_EQ(app.view.scale, 12 / 1.2); }},
    {"ctrl 0 fits", GDK_KEY_0, kCtrl, false,
     [] {
       set_alive({{0, 0}});
     },
     [] { EXPECT_NE(app.view.scale, 12.0); }},
    {"f11 is taken", GDK_KEY_F11, 0, false, nullptr, nullptr},
    {"ctrl right still moves the cursor", GDK_KEY_Right, kCtrl, false, nullptr,
     [] { EXPECT_EQ(app.e.cursor_x, 6); }},
};

// Runs the rows in table order on one window. The key's effect and whether it was passed on are
// checked separately, since a key can do its work and still travel further.
TEST_F(KeysTest, ShortcutTables) {
  for (const ShortcutCase &c : kShortcuts) {
    SCOPED_TRACE(c.name);
    // Without a fresh fixture the zoom, tool or playback left by one row would become the start of
    // the next.
    SetUp();
    if (c.setup) c.setup();
    // The result is dropped on purpose: this discards what earlier events left in the observer, so
    // that the reading after the key speaks for this key alone.
    observer.passed_on();
    key(c.keyval, c.state);
    EXPECT_EQ(observer.passed_on(), c.passed_on);
    if (c.check) c.check();
  }
}

struct Press {
  guint keyval;
  // The default lets table rows name a plain key without modifiers.
  guint state = 0;
};

// One walk of the cursor: the presses are sent in order from start, and end and selected describe
// the state after the last one.
struct CursorCase {
  const char *name;
  int finite_cols;  // 0 for the infinite canvas; the chart is that many columns and rows
  Cell start;
  std::vector<Press> presses;
  Cell end;
  Cells selected;
};

// A chart of 20 has columns 0 to 19, so (19, 5) is at its right edge. In the path row, Shift with
// Right, Down, Down from (5, 5) selects four cells, where the rectangle between the ends would
// hold six.
const CursorCase kCursor[] = {
    {"right", 0, {5, 5}, {{GDK_KEY_Right}}, {6, 5}, {}},
    {"every arrow",
     0,
     {5, 5},
     {{GDK_KEY_Left}, {GDK_KEY_Up}, {GDK_KEY_Up}, {GDK_KEY_Down}},
     {4, 4},
     {}},
    {"unbounded on the infinite canvas", 0, {0, 0}, {{GDK_KEY_Left}, {GDK_KEY_Up}}, {-1, -1}, {}},
    {"right edge of a finite chart", 20, {19, 5}, {{GDK_KEY_Right}}, {19, 5}, {}},
    {"left and top edges of a finite chart",
     20,
     {0, 0},
     {{GDK_KEY_Left}, {GDK_KEY_Up}},
     {0, 0},
     {}},
    {"shift right at the edge selects the cursor cell only",
     20,
     {19, 5},
     {{GDK_KEY_Right, kShift}},
     {19, 5},
     {{19, 5}}},
    {"shift right selects the cell left and the cell reached",
     0,
     {5, 5},
     {{GDK_KEY_Right, kShift}},
     {6, 5},
     {{5, 5}, {6, 5}}},
    {"shift arrows trace the path, not a rectangle",
     0,
     {5, 5},
     {{GDK_KEY_Right, kShift}, {GDK_KEY_Down, kShift}, {GDK_KEY_Down, kShift}},
     {6, 7},
     {{5, 5}, {6, 5}, {6, 6}, {6, 7}}},
    {"plain arrows keep the selection",
     0,
     {5, 5},
     {{GDK_KEY_Right, kShift}, {GDK_KEY_Down}, {GDK_KEY_Down}},
     {6, 7},
     {{5, 5}, {6, 5}}},
};

TEST_F(KeysTest, CursorMovesAndSelects) {
  for (const CursorCase &c : kCursor) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.finite_cols) {
      // An ASSERT, because a row about edges would mean nothing if the canvas had stayed infinite.
      ASSERT_EQ(life_borders(&app.e, 1, c.finite_cols, c.finite_cols), 1);
    }
    app.e.cursor_x = c.start.first;
    app.e.cursor_y = c.start.second;
    // Hidden first, so that the check below proves that the arrow key made the cursor visible,
    // even where an edge kept it in place.
    app.view.cursor_shown = 0;
    // Read once the chart is in place, so that whatever life_borders adds to the history is not
    // counted against the arrows.
    const int undo_before = app.e.undo_count;
    for (const Press &p : c.presses)
      EXPECT_TRUE(key(p.keyval, p.state));
    EXPECT_EQ(Cell(app.e.cursor_x, app.e.cursor_y), c.end);
    EXPECT_EQ(selected(), c.selected);
    EXPECT_EQ(app.view.cursor_shown, 1);
    EXPECT_EQ(app.e.undo_count, undo_before) << "moving the cursor is no edit";
  }
}

// Each axis re-centres on the cursor on its own once the cursor cell's centre comes within one
// cell of that edge.
TEST_F(KeysTest, CursorKeepsItselfInView) {
  const double w = gtk_widget_get_allocated_width(app.widgets.canvas);
  const double h = gtk_widget_get_allocated_height(app.widgets.canvas);
  // With the offset at 0, the centre of column i lies at (i + 0.5) * 12 pixels, which the
  // arithmetic below depends on.
  app.view.offset_x = 0;
  app.view.offset_y = 0;
  // The first column whose centre lies within 12 pixels of the right edge.
  int32_t near_right = 0;
  // On a canvas 600 pixels wide, for example, column 48 is centred at 582 and passes the limit of
  // 588, while column 49 is centred at 594 and ends the loop.
  while ((near_right + 0.5) * 12 <= w - 12)
    ++near_right;
  // Two columns short, so the first Right reaches the last column that needs no scrolling and the
  // second reaches near_right.
  app.e.cursor_x = near_right - 2;
  // Half the canvas height divided by 12 pixels a row gives a row near the middle, which keeps the
  // vertical axis out of this part.
  app.e.cursor_y = static_cast<int32_t>(h / 24);
  key(GDK_KEY_Right);
  EXPECT_EQ(app.view.offset_x, 0) << "still a cell away from the edge";
  key(GDK_KEY_Right);
  // The column's centre is now in the middle of the canvas: with the width of 600 and column 49,
  // the offset is 300 - 594 = -294.
  EXPECT_DOUBLE_EQ(app.view.offset_x, w * 0.5 - (near_right + 0.5) * 12);
  EXPECT_EQ(app.view.offset_y, 0);

  // Undoes the re-centring above and puts the cursor in the last column that is still far enough
  // from the edge, so that only the vertical axis has a reason to move.
  app.view.offset_x = 0;
  app.e.cursor_x = near_right - 1;
  app.e.cursor_y = 1;
  key(GDK_KEY_Up);  // row 0's centre is 6 pixels from the top, in a column that is fine
  EXPECT_EQ(app.view.offset_x, 0);
  // Row 0's centre at 6 pixels is moved to half the height: a canvas 400 pixels high gives an
  // offset of 194.
  EXPECT_DOUBLE_EQ(app.view.offset_y, h * 0.5 - 6);
}

// One edit key and its effect. An empty selection means that the key acts on the cursor cell,
// which SetUp puts at (5, 5); otherwise it acts on the selected cells and leaves the cursor cell
// alone unless it is among them.
struct EditCase {
  const char *name;
  guint keyval;
  Cells selection;
  Cells before, after;
  const char *message;
};

// In the last row the inversion kills (1, 1), brings (2, 1) and (5, 5) to life and leaves (9, 9),
// which is alive but not selected.
const EditCase kEdits[] = {
    {"enter makes the cursor cell alive",
     GDK_KEY_Return,
     {},
     {},
     {{5, 5}},
     "Made selected cells alive."},
    {"keypad enter too",
     GDK_KEY_KP_Enter,
     {},
     {{1, 1}},
     {{1, 1}, {5, 5}},
     "Made selected cells alive."},
    {"space inverts the cursor cell", GDK_KEY_space, {}, {{5, 5}}, {}, "Inverted selected cells."},
    {"delete kills the cursor cell",
     GDK_KEY_Delete,
     {},
     {{5, 5}, {6, 5}},
     {{6, 5}},
     "Made selected cells dead."},
    {"enter fills the selection, not the cursor",
     GDK_KEY_Return,
     {{1, 1}, {2, 1}, {-40, 300}},
     {},
     {{1, 1}, {2, 1}, {-40, 300}},
     "Made selected cells alive."},
    {"backspace empties the selection",
     GDK_KEY_BackSpace,
     {{1, 1}, {-40, 300}},
     {{1, 1}, {2, 2}, {-40, 300}},
     {{2, 2}},
     "Made selected cells dead."},
    {"space inverts every selected cell",
     GDK_KEY_space,
     {{1, 1}, {2, 1}, {5, 5}},
     {{1, 1}, {9, 9}},
     {{2, 1}, {5, 5}, {9, 9}},
     "Inverted selected cells."},
};

// For each row the key must change the board, report it, keep the selection and add exactly one
// undo entry, whatever the number of cells; one Ctrl+Z then brings back the starting board.
TEST_F(KeysTest, EditKeysAreOneUndoStepEach) {
  for (const EditCase &c : kEdits) {
    SCOPED_TRACE(c.name);
    SetUp();
    set_alive(c.before);
    for (const Cell &s : c.selection)
      life_select(&app.e, s.first, s.second);
    // Playback has to be running for the pause to be seen. At the fixture's speed of 0.1 the first
    // tick is ten seconds away, so the board does not step on its own before the key arrives.
    toggle_life();
    const int undo_before = app.e.undo_count;
    EXPECT_TRUE(key(c.keyval));
    EXPECT_FALSE(app.playback.running) << "an edit pauses playback";
    EXPECT_EQ(live(), c.after);
    EXPECT_EQ(status(), c.message);
    // For rows with an empty selection this also shows that editing the cursor cell does not leave
    // it selected.
    EXPECT_EQ(selected(), c.selection) << "the selection stays";
    EXPECT_EQ(app.e.undo_count, undo_before + 1);
    key(GDK_KEY_z, kCtrl);
    EXPECT_EQ(live(), c.before);
  }
}

// Edits at generation 0 become generation zero, so Reset Gen 0 comes back to them rather than
// to the board before them.
TEST_F(KeysTest, ResetGenZeroAfterKeyEditsKeepsThem) {
  // The cursor starts at (5, 5), so these keys draw a row of three by moving right between edits.
  key(GDK_KEY_Return);  // (5, 5)
  key(GDK_KEY_Right);
  key(GDK_KEY_space);  // (6, 5)
  key(GDK_KEY_Right);
  key(GDK_KEY_Return);  // (7, 5)
  key(GDK_KEY_Down);
  key(GDK_KEY_Return);
  key(GDK_KEY_Delete);  // (7, 6) made alive, then dead again
  // The cell toggled at (7, 6) is gone again, leaving three in a row. One step turns them into the
  // column (6, 4), (6, 5), (6, 6), so the board does differ before the reset and the final
  // comparison is meaningful.
  const Cells blinker = {{5, 5}, {6, 5}, {7, 5}};
  ASSERT_EQ(live(), blinker);
  key(GDK_KEY_period);
  ASSERT_EQ(app.e.generation, 1u);
  ASSERT_NE(live(), blinker);
  key(GDK_KEY_r, kCtrl);
  EXPECT_EQ(app.e.generation, 0u);
  EXPECT_EQ(live(), blinker);
}

TEST_F(KeysTest, EscapeClearsSelectionAndPlacementWithoutPausing) {
  life_select(&app.e, 2, 2);
  // A pattern waiting to be placed. place_count counts rows, so the two cells of this single row
  // give 1.
  app.input.place_rows = rows_from({"OO"});
  app.input.place_count = 1;
  // The cursor is hidden and playback started beforehand, so that the checks can tell that Escape
  // shows the one and leaves the other running.
  app.view.cursor_shown = 0;
  toggle_life();
  EXPECT_TRUE(key(GDK_KEY_Escape));
  EXPECT_TRUE(selected().empty());
  EXPECT_EQ(app.input.place_rows, nullptr);
  EXPECT_EQ(app.input.place_count, 0);
  EXPECT_EQ(app.view.cursor_shown, 1);
  EXPECT_TRUE(app.playback.running);
}

TEST_F(KeysTest, FocusedTextFieldGetsEveryKey) {
  set_alive({{1, 1}, {2, 1}, {3, 1}});
  gtk_widget_grab_focus(app.widgets.density);
  ASSERT_EQ(gtk_window_get_focus(GTK_WINDOW(app.widgets.main_window)), app.widgets.density);
  // These keys would zoom, step, move the cursor, edit, clear the selection, undo or turn pan on
  // if the window took them. The checks after the loop look for the traces they would leave.
  const Press presses[] = {{GDK_KEY_f},      {GDK_KEY_period}, {GDK_KEY_Right},    {GDK_KEY_space},
                           {GDK_KEY_Return}, {GDK_KEY_Escape}, {GDK_KEY_z, kCtrl}, {GDK_KEY_h}};
  // Gives Escape a selection that it would clear if the window handled it.
  life_select(&app.e, 1, 1);
  for (const Press &p : presses) {
    observer.passed_on();
    key(p.keyval, p.state);
    EXPECT_TRUE(observer.passed_on()) << p.keyval;
  }
  EXPECT_EQ(app.view.scale, 12.0);
  EXPECT_EQ(app.e.generation, 0u);
  EXPECT_EQ(Cell(app.e.cursor_x, app.e.cursor_y), Cell(5, 5));
  EXPECT_EQ(live(), (Cells{{1, 1}, {2, 1}, {3, 1}}));
  EXPECT_EQ(selected(), (Cells{{1, 1}}));
  EXPECT_EQ(app.input.pan, 0);
  gtk_widget_grab_focus(app.widgets.canvas);
}

// The first widget under root of the type, depth first, internal children included.
GtkWidget *find_widget(GtkWidget *root, GType type) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(root, type)) return root;
  // The callback is a plain C function pointer and cannot capture, so the wanted type and the
  // result travel through its data pointer.
  struct Search {
    GType type;
    GtkWidget *found = nullptr;
  } search{type};
  if (GTK_IS_CONTAINER(root)) {
    gtk_container_forall(
        GTK_CONTAINER(root),
        [](GtkWidget *child, gpointer data) {
          auto *s = static_cast<Search *>(data);
          // gtk_container_forall cannot be stopped early, so later children are still visited, but
          // a found widget is kept and the search goes no deeper.
          if (!s->found) s->found = find_widget(child, s->type);
        },
        &search);
  }
  return search.found;
}

// A function rather than a stored pointer, because the case table below is built before the tests
// run, when there is no window yet. Returns null if no such button is found.
GtkWidget *step_button() {
  std::vector<GtkWidget *> found;
  gui::find_buttons(app.widgets.main_window, "Step", &found);
  return found.empty() ? nullptr : found[0];
}

// The Grid check box is found by its text like a button; null if there is none.
GtkWidget *grid_check() {
  std::vector<GtkWidget *> found;
  gui::find_buttons(app.widgets.main_window, "Grid", &found);
  return found.empty() ? nullptr : found[0];
}

// The cell-editing keys belong to the canvas only while it (or no widget) has the focus; with a
// button or check box focused GTK hands them to it, and the other shortcuts still work.
struct FocusCase {
  const char *name;
  GtkWidget *(*focus)();  // null: no widget has the focus
  guint keyval;
  // True where the window's handler must let the key go on to the focused widget, false where it
  // must use the key itself.
  bool passed_on;
  std::function<bool()> done;  // what the key did, once it is done
};

// The Return and Space rows check two things: the button did its work, and the cursor cell (5, 5)
// was not edited as it would be from the canvas. In rows where nothing should change, done holds
// from the start, so passed_on is what shows where the key went.
const FocusCase kFocusCases[] = {
    {"return presses a focused button", step_button, GDK_KEY_Return, true,
     [] { return app.e.generation == 1 && !life_alive(&app.e, 5, 5); }},
    {"space presses a focused button", step_button, GDK_KEY_space, true,
     [] { return app.e.generation == 1 && !life_alive(&app.e, 5, 5); }},
    {"arrows leave the cursor when a button has the focus", step_button, GDK_KEY_Right, true,
     [] { return app.e.cursor_x == 5; }},
    {"delete does nothing to the canvas from a button", step_button, GDK_KEY_Delete, true,
     [] { return life_alive(&app.e, 1, 1) && app.e.undo_count == 0; }},
    {"space toggles a focused check box", grid_check, GDK_KEY_space, true,
     [] { return app.view.show_grid == 0 && !life_alive(&app.e, 5, 5); }},
    {"p still plays from a button", step_button, GDK_KEY_p, false,
     [] { return app.playback.running != 0; }},
    {"period still steps from a button", step_button, GDK_KEY_period, false,
     [] { return app.e.generation == 1; }},
    {"escape takes the focus back to the canvas", step_button, GDK_KEY_Escape, false,
     [] {
       return gtk_window_get_focus(GTK_WINDOW(app.widgets.main_window)) == app.widgets.canvas;
     }},
    {"return edits the cursor cell with no focus", nullptr, GDK_KEY_Return, false,
     [] { return life_alive(&app.e, 5, 5) != 0; }},
    {"arrows move the cursor with no focus", nullptr, GDK_KEY_Right, false,
     [] { return app.e.cursor_x == 6; }},
};

TEST_F(KeysTest, FocusedButtonsGetTheirKeys) {
  for (const FocusCase &c : kFocusCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    set_alive({{1, 1}, {2, 1}, {3, 1}});
    GtkWidget *focus = c.focus ? c.focus() : nullptr;
    // Only a row that names a widget needs one to be found; for the others a null focus is
    // intended.
    if (c.focus) {
      ASSERT_NE(focus, nullptr);
    }
    // A null widget clears the window's focus, which is the state the last two rows need.
    gtk_window_set_focus(GTK_WINDOW(app.widgets.main_window), focus);
    observer.passed_on();
    key(c.keyval);
    EXPECT_EQ(observer.passed_on(), c.passed_on);
    // A button presses itself a moment after the key, as it shows being pressed.
    EXPECT_TRUE(gui::run_until(c.done));
    // The row for p leaves playback running.
    pause_life();
    // The row that toggles the check box turns the grid off, and SetUp does not turn it back on.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(grid_check()), TRUE);
  }
  gtk_widget_grab_focus(app.widgets.canvas);
}

// The keys a selector needs to be worked from the keyboard reach it: Return and Space open its
// list, Down chooses the next theme.
TEST_F(KeysTest, FocusedThemeSelectorGetsItsKeys) {
  GtkWidget *selector = find_widget(app.widgets.main_window, GTK_TYPE_COMBO_BOX);
  ASSERT_NE(selector, nullptr);
  // Asks GTK whether the list is open. It is polled through run_until because the list need not
  // open or close within the key call itself.
  auto shown = [selector] {
    gboolean open = FALSE;
    g_object_get(selector, "popup-shown", &open, nullptr);
    return open != FALSE;
  };
  for (guint keyval : {GDK_KEY_Return, GDK_KEY_space}) {
    SCOPED_TRACE(keyval);
    gtk_widget_grab_focus(selector);
    // Compared with the canvas rather than with the selector, since a combo box can hand the focus
    // to a widget inside it.
    ASSERT_NE(gtk_window_get_focus(GTK_WINDOW(app.widgets.main_window)), app.widgets.canvas);
    observer.passed_on();
    key(keyval);
    EXPECT_TRUE(observer.passed_on());
    EXPECT_TRUE(gui::run_until(shown));
    gtk_combo_box_popdown(GTK_COMBO_BOX(selector));
    // Waits for the list to close, so that the next key meets a closed selector rather than an
    // open list.
    EXPECT_TRUE(gui::run_until([&] { return !shown(); }));
  }
  gtk_widget_grab_focus(selector);
  // With the list closed, Down changes the choice directly, from entry 0 to entry 1.
  key(GDK_KEY_Down);
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(selector)), 1);
  // Puts the first theme back, as the window is shared with the tests that follow.
  gtk_combo_box_set_active(GTK_COMBO_BOX(selector), 0);
  // The same keys would have moved the cursor or edited the board from the canvas.
  EXPECT_EQ(Cell(app.e.cursor_x, app.e.cursor_y), Cell(5, 5));
  EXPECT_EQ(app.e.undo_count, 0);
  gtk_widget_grab_focus(app.widgets.canvas);
}

// The selection used by explicit copy and paste, as opposed to the primary one that follows a
// mouse selection.
GtkClipboard *clipboard() {
  return gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
}

// Waits for the clipboard's owner to deliver the text, and frees the copy GTK returns. A clipboard
// without text reads as an empty string, so callers cannot tell the two apart.
std::string clipboard_text() {
  g_autofree char *text = gtk_clipboard_wait_for_text(clipboard());
  return text ? text : "";
}

TEST_F(KeysTest, CopyThenPasteRoundTrip) {
  // A 3 × 4 block; (2, 1) is alive inside the box but not selected, so it copies as '.'.
  set_alive({{0, 0}, {3, 0}, {1, 1}, {2, 1}, {0, 2}, {3, 2}});
  // (1, 2) is the opposite case: selected but dead, so it is '.' too. A copied cell is 'O' only
  // when it is both alive and selected.
  for (const Cell &s : Cells{{0, 0}, {3, 0}, {1, 1}, {0, 2}, {1, 2}, {3, 2}})
    life_select(&app.e, s.first, s.second);
  EXPECT_TRUE(key(GDK_KEY_c, kCtrl));
  EXPECT_EQ(clipboard_text(), "life-pattern:[\"O..O\",\".O..\",\"O..O\"]");
  EXPECT_EQ(app.e.undo_count, 0) << "copying changes nothing";

  // Pasted centred on the cursor (10, 10): rows 9..11, columns 8..11, dead squares overwrite.
  set_alive({{9, 10}, {10, 10}, {7, 10}, {12, 9}});
  app.e.cursor_x = 10;
  app.e.cursor_y = 10;
  // Taken after the extra cells are set, because they go straight to the board and are not part of
  // the paste that the undo takes back.
  const Cells before = live();
  toggle_life();
  EXPECT_TRUE(key(GDK_KEY_v, kCtrl));
  EXPECT_FALSE(app.playback.running);
  // (10, 10) was alive but is missing here: the block's middle row \".O..\" lands on columns 8 to
  // 11 of row 10, keeping (9, 10) and killing (10, 10).
  Cells expected = {{0, 0},  {3, 0},  {1, 1},  {2, 1},  {0, 2},  {3, 2},  // the source
                    {7, 10}, {12, 9},                                     // beside the block
                    {8, 9},  {11, 9}, {9, 10}, {8, 11}, {11, 11}};        // the block
  EXPECT_EQ(live(), expected);
  EXPECT_EQ(app.e.undo_count, 1);
  key(GDK_KEY_z, kCtrl);
  EXPECT_EQ(live(), before);
}

TEST_F(KeysTest, CopyWithoutSelectionKeepsTheClipboard) {
  gtk_clipboard_set_text(clipboard(), "someone else's text", -1);
  // There is a live cell and a cursor but no selection, so this also shows that copy does not fall
  // back on either.
  set_alive({{1, 1}});
  EXPECT_TRUE(key(GDK_KEY_c, kCtrl));
  EXPECT_EQ(clipboard_text(), "someone else's text");
}

// Pattern texts of the community formats paste like a block: RLE with its header, rule and
// position (both ignored), and plaintext with its comment lines.
TEST_F(KeysTest, PastesRleAndPlaintextFromTheClipboard) {
  struct Case {
    const char *text;
    Cells after;  // the block centred on the cursor (10, 10), and what is left beside it
  };
  const Case cases[] = {
      // 3 × 3: rows 9..11 and columns 9..11; (8, 9) lies beside the block.
      {"#N Glider\n#CXRLE Pos=-500,700\nx = 3, y = 3, rule = B36/S23\nbo$2bo$3o!",
       {{10, 9}, {11, 10}, {9, 11}, {10, 11}, {11, 11}, {8, 9}}},
      // 4 × 2 by its header: rows 9..10 and columns 8..11, the dead squares included.
      {"x = 4, y = 2\r\n2o$o!", {{8, 9}, {9, 9}, {8, 10}}},
      {"!Name: Blinker\n!\n.O.\n.O.\n.O.\n", {{10, 9}, {10, 10}, {10, 11}, {8, 9}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // Only the board is cleared between rows, so the undo history keeps growing and is compared
    // with its count before the paste.
    life_clear(&app.e);
    // (0, 0) and (12, 12) lie outside every block. (11, 10) and (10, 10) lie inside each of them,
    // so they survive only where the pattern has a live cell; (8, 9) is covered only by the block
    // four columns wide.
    set_alive({{0, 0}, {12, 12}, {8, 9}, {11, 10}, {10, 10}});
    app.e.cursor_x = 10;
    app.e.cursor_y = 10;
    const int undo_before = app.e.undo_count;
    gtk_clipboard_set_text(clipboard(), c.text, -1);
    toggle_life();
    EXPECT_TRUE(key(GDK_KEY_v, kCtrl));
    EXPECT_FALSE(app.playback.running);
    Cells expected = c.after;
    expected.insert({0, 0});
    expected.insert({12, 12});
    EXPECT_EQ(live(), expected);
    EXPECT_EQ(app.e.undo_count, undo_before + 1);
    EXPECT_EQ(app.e.birth_count, 3) << "the pasted rule is not taken";
  }
}

// Builds clipboard text with the same row repeated: a count of 2 and the row O give
// life-pattern:[\"O\",\"O\"]. The row is inserted without escaping, so it must not contain quotes
// or backslashes.
std::string rows_text(int count, const std::string &row) {
  std::string out = "life-pattern:[";
  for (int i = 0; i < count; ++i)
    out += (i ? ",\"" : "\"") + row + "\"";
  return out + "]";
}

TEST_F(KeysTest, RejectedClipboardTextsChangeNothing) {
  // Covers plain prose, a pattern without live cells, cut-off JSON, JSON of the wrong shape,
  // foreign characters including an escaped NUL and a byte that is not UTF-8, very deep nesting,
  // and a block of the largest accepted size spoiled by one trailing character.
  const std::string rejected[] = {
      "",
      "O.O is a row",
      "...",
      "x = 2, y = 1, rule = B3/S23\nAB!",
      "{\"rows\":5,\"cols\":5}",
      "life-pattern:",
      "life-pattern: not json",
      "life-pattern:[\"O\"",
      "life-pattern:{\"rows\":[\"O\"]}",
      "life-pattern:\"O\"",
      "life-pattern:[]",
      "life-pattern:[\"O\",2]",
      "life-pattern:[\"O\",[\"O\"]]",
      "life-pattern:[\"OX\"]",
      "life-pattern:[\"O\\u0000X\"]",
      "life-pattern:[\"O\xff\"]",
      rows_text(kMaxPasteRows + 1, "X"),
      "life-pattern:" + std::string(200000, '[') + std::string(200000, ']'),
      rows_text(kMaxPasteRows, std::string(kMaxPasteRowLength, 'O')) + "x",
  };
  set_alive({{4, 4}, {5, 5}});
  const Cells before = live();
  gtk_label_set_text(GTK_LABEL(app.widgets.status), "before");
  // Started once for the whole loop, with no SetUp between rows, so a single text that paused
  // playback or changed the board would be noticed. Starting it also replaces the status set
  // above, which is why \"Running.\" is expected.
  toggle_life();
  for (const std::string &text : rejected) {
    SCOPED_TRACE(text.substr(0, 60));
    // The length is given explicitly, in bytes, rather than left for GTK to measure.
    gtk_clipboard_set_text(clipboard(), text.c_str(), static_cast<gint>(text.size()));
    EXPECT_TRUE(key(GDK_KEY_v, kCtrl));
    EXPECT_TRUE(app.playback.running) << "a refused paste does not pause";
    EXPECT_EQ(live(), before);
    EXPECT_EQ(app.e.undo_count, 0);
    EXPECT_EQ(status(), "Running.");
  }
  pause_life();
}

}  // namespace

namespace {

// A block the canvas could hold but a paste cannot says what to do instead, and changes nothing.
TEST_F(KeysTest, PastingTooLargeSaysSo) {
  // The sizes are just over a limit. In the second text 512$ moves down 512 rows from row 0, so
  // its last cell is in row 512 and the block is 513 rows high. The rows hold valid cells, unlike
  // the oversized block of X in the test above, which is refused without a dialog.
  const std::string too_large[] = {
      "x = 513, y = 1\no!",
      "x = 1, y = 513\no512$o!",
      std::string(513, 'O') + "\n",
      rows_text(kMaxPasteRows + 1, "O"),
      rows_text(2, std::string(kMaxPasteRowLength + 1, 'O')),
  };
  set_alive({{4, 4}});
  const Cells before = live();
  for (const std::string &text : too_large) {
    SCOPED_TRACE(text.substr(0, 60));
    gtk_clipboard_set_text(clipboard(), text.c_str(), static_cast<gint>(text.size()));
    std::string message;
    // The script must exist before the key is sent, because the error dialog is answered while the
    // key is still being handled.
    gui::DialogScript script({gui::error_closed(&message)});
    EXPECT_TRUE(key(GDK_KEY_v, kCtrl));
    // Nothing pending means that the dialog did appear; without this a paste that ignored the text
    // silently would fail only on the message.
    EXPECT_EQ(script.pending(), 0u);
    EXPECT_EQ(message, kMessagePasteTooLarge);
    EXPECT_EQ(live(), before);
    EXPECT_EQ(app.e.undo_count, 0);
  }
}

}  // namespace

namespace {

// GTK returns a list that the caller must free, while the cards in it stay owned by the box, so
// only the list is released.
int library_cards() {
  GList *children = gtk_container_get_children(GTK_CONTAINER(app.widgets.library_box));
  const int count = static_cast<int>(g_list_length(children));
  g_list_free(children);
  return count;
}

// Enter in a dialog's field presses its default button, as in every GTK dialog.
TEST_F(KeysTest, EnterInADialogFieldPressesItsDefault) {
  struct Case {
    const char *command;
    const char *title;
    std::vector<std::string> fields;
    std::function<bool()> done;
  };
  // Static, so that the lambda in the table can read it without a capture; it is set again for
  // each row before the command runs.
  static int cards_before = 0;
  // The chart's two sizes differ, so fields read in the wrong order would be caught.
  const Case cases[] = {
      {"rules", "Edit Rules", {"2", "4", "3", "B3/S234"}, [] { return app.e.survival_max == 4; }},
      {"borders",
       "Specify Chart Size",
       {"20", "30"},
       [] { return app.e.borders && app.e.cols == 20 && app.e.rows == 30; }},
      {"save-canvas",
       "Save Canvas",
       {"Saved by Enter"},
       [] { return std::string(app.e.name) == "Saved by Enter"; }},
      {"save-pattern",
       "Save to Pattern Library",
       {"Kept by Enter"},
       [] { return library_cards() == cards_before + 1; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    SetUp();
    set_alive({{1, 1}});
    // Gives the command that saves a pattern a live, selected cell to work on.
    life_select(&app.e, 1, 1);
    cards_before = library_cards();
    // Set up before the command runs, because the dialog is answered from within that call.
    gui::DialogScript script({{c.title, [&c](GtkDialog *dialog) {
                                 gui::fill_fields(dialog, c.fields);
                                 // The focus goes to a text field and Return is sent to the
                                 // dialog, so the default button is reached from the field and not
                                 // by being focused itself.
                                 gtk_widget_grab_focus(gui::entries_of(dialog).front());
                                 events::key(GTK_WIDGET(dialog), GDK_KEY_Return);
                                 return GTK_RESPONSE_NONE;  // the key answered it
                               }}});
    gui::run(c.command);
    EXPECT_EQ(script.pending(), 0u);
    EXPECT_TRUE(c.done());
    // No dialog may remain, neither the one answered nor a further one reporting a refused value.
    EXPECT_EQ(gui::find_dialog(), nullptr);
  }
}

}  // namespace

namespace {

// Every key shown under widget as (group heading, title, key name), each time it is shown.
using Listed = std::multiset<std::tuple<std::string, std::string, std::string>>;
// Walks the widget tree and treats a grid as a finished group, without descending into it. Keys
// are added to out, so the caller passes an empty collection.
void listed_shortcuts(GtkWidget *widget, Listed *out) {
  if (GTK_IS_GRID(widget)) {
    // A group is a heading above a grid of rows: what the keys do, then the keys.
    GList *siblings = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(widget)));
    // The heading is the parent's first child. The list cannot be empty, as the grid itself is in
    // it.
    const std::string group = gui::label_text(GTK_WIDGET(siblings->data));
    g_list_free(siblings);
    // Column 0 holds the title and column 1 the box of key names. The loop ends at the first row
    // with nothing in column 1.
    for (int row = 0; GtkWidget *keys = gtk_grid_get_child_at(GTK_GRID(widget), 1, row); ++row) {
      const std::string title = gui::label_text(gtk_grid_get_child_at(GTK_GRID(widget), 0, row));
      GList *names = gtk_container_get_children(GTK_CONTAINER(keys));
      for (GList *name = names; name; name = name->next)
        out->insert({group, title, gui::label_text(GTK_WIDGET(name->data))});
      g_list_free(names);
    }
    return;
  }
  if (GTK_IS_CONTAINER(widget)) {
    // The callback captures nothing, so the collection is handed down as its data pointer.
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget *child, gpointer data) {
          listed_shortcuts(child, static_cast<Listed *>(data));
        },
        out);
  }
}

TEST_F(KeysTest, KeysAreNamedAsMenusNameThem) {
  struct Case {
    guint key, modifiers;
    const char *label;
  };
  // In \"Ctrl++\" the first plus joins the names and the second is the key. Shift is named before
  // Ctrl, whatever the order of the flags in the row.
  const Case cases[] = {
      {GDK_KEY_Return, 0, "Enter"},
      {GDK_KEY_KP_Enter, 0, "Keypad Enter"},
      {GDK_KEY_BackSpace, 0, "Backspace"},
      {GDK_KEY_KP_Add, 0, "Keypad +"},
      {GDK_KEY_KP_Subtract, 0, "Keypad -"},
      {GDK_KEY_plus, 0, "+"},
      {GDK_KEY_plus, kCtrl, "Ctrl++"},
      {GDK_KEY_z, kCtrl | kShift, "Shift+Ctrl+Z"},
      {GDK_KEY_Return, kCtrl, "Ctrl+Enter"},
      {GDK_KEY_space, 0, "Space"},
      {GDK_KEY_F1, 0, "F1"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(key_label(c.key, c.modifiers), c.label) << gdk_keyval_name(c.key);
}

TEST_F(KeysTest, ShortcutsWindowListsExactlyTheKeyTable) {
  struct Opener {
    const char *name;
    std::function<void()> open;
  };
  // The three ways to open the window must show the same contents, so they share the checks below.
  const Opener openers[] = {
      {"F1", [] { key(GDK_KEY_F1); }},
      {"Ctrl+?", [] { key(GDK_KEY_question, kCtrl | kShift); }},
      {"the Keyboard Shortcuts button",
       [] {
         std::vector<GtkWidget *> found;
         gui::find_buttons(app.widgets.main_window, "Keyboard Shortcuts", &found);
         // A failure here leaves only the lambda; the check for an open window after the call then
         // stops the test.
         ASSERT_EQ(found.size(), 1u);
         EXPECT_TRUE(events::click(found[0]));
       }},
  };
  // A set, so bindings that share group, title and label count once. Turned into a multiset below,
  // it requires the window to show such a key exactly once, and a repeated label fails the
  // comparison.
  std::set<std::tuple<std::string, std::string, std::string>> keys;
  for (const KeyBinding &binding : key_bindings())
    keys.insert(
        {key_group_title(binding.group), binding.title, key_label(binding.key, binding.modifiers)});
  const Listed expected(keys.begin(), keys.end());
  for (const Opener &opener : openers) {
    SCOPED_TRACE(opener.name);
    // The window of the previous opener must be gone, or this one would pass without opening
    // anything.
    ASSERT_EQ(shortcuts_window(), nullptr);
    opener.open();
    ASSERT_NE(shortcuts_window(), nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(shortcuts_window()));
    Listed listed;
    listed_shortcuts(shortcuts_window(), &listed);
    EXPECT_EQ(listed, expected);
    // The keys of Zoom in, which once showed "+" twice.
    std::vector<std::string> zoom;
    for (const auto &[group, title, name] : listed)
      if (title == "Zoom in") zoom.push_back(name);
    EXPECT_EQ(std::set<std::string>(zoom.begin(), zoom.end()),
              (std::set<std::string>{"+", "=", "Keypad +", "Ctrl++", "Ctrl+="}));
    // The set above proves which names are shown but hides repeats; the count rules them out.
    EXPECT_EQ(zoom.size(), 5u);
    // Destroyed so that the next opener has to create the window again.
    gtk_widget_destroy(shortcuts_window());
  }
  // The table covers what the window promises: one group per heading, none empty.
  std::set<std::string> groups;
  // Collected from the key table, which the loop has already compared with the window's contents.
  for (const auto &[group, title, name] : expected)
    groups.insert(group);
  EXPECT_EQ(groups, (std::set<std::string>{"Playback", "View", "Editing", "Selection and clipboard",
                                           "Canvas and files", "Tour"}));
}

}  // namespace
