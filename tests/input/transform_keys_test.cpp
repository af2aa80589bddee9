// Turning and mirroring from the keyboard, on the selection and on a pattern being placed, and
// moving the selection with a Control drag.
#include <gtest/gtest.h>

#include "input_fixture.h"
#include "pattern_cards.h"

namespace {

constexpr guint kShift = GDK_SHIFT_MASK;
constexpr guint kCtrl = GDK_CONTROL_MASK;

using TransformKeys = InputTest;

void select_all_of(const Cells &cells) {
  for (auto [x, y] : cells)
    life_select(&app.e, x, y);
  update();
}

TEST_F(TransformKeys, KeysTurnAndMirrorTheSelectionInPlace) {
  struct KeyCase {
    guint keyval, state;
    Cells expected;  // from the L {(2,2), (2,3), (3,3), (4,3)}
    const char *message;
  };
  const KeyCase cases[] = {
      {GDK_KEY_greater,
       kShift,
       {{2, 1}, {3, 1}, {2, 2}, {2, 3}},
       "Turned the selected cells clockwise."},
      {GDK_KEY_less,
       kShift,
       {{4, 2}, {4, 3}, {3, 4}, {4, 4}},
       "Turned the selected cells anticlockwise."},
      {GDK_KEY_x,
       0,
       {{4, 2}, {2, 3}, {3, 3}, {4, 3}},
       "Mirrored the selected cells left to right."},
      {GDK_KEY_Y,
       kShift,
       {{2, 2}, {3, 2}, {4, 2}, {2, 3}},
       "Mirrored the selected cells top to bottom."},
  };
  const Cells l_shape = {{2, 2}, {2, 3}, {3, 3}, {4, 3}};
  for (const KeyCase &c : cases) {
    SCOPED_TRACE(c.message);
    SetUp();
    set_alive(l_shape);
    select_all_of(l_shape);
    const int32_t undo = app.e.undo_count;
    toggle_life();
    key(c.keyval, c.state);
    EXPECT_EQ(live(), c.expected);
    EXPECT_EQ(app.e.undo_count, undo + 1);
    EXPECT_FALSE(app.playback.running) << "an edit pauses playback";
    EXPECT_EQ(gui::label_text(app.widgets.status), c.message);
    key(GDK_KEY_z, kCtrl);
    EXPECT_EQ(live(), l_shape);
  }
  SetUp();
  key(GDK_KEY_greater, kShift);
  EXPECT_EQ(gui::label_text(app.widgets.status),
            "Select cells, or choose a pattern to place, to turn or mirror.");
  EXPECT_EQ(app.e.undo_count, 0);
}

// The Glider card, turned clockwise before it is placed, lands turned.
TEST_F(TransformKeys, APatternBeingPlacedIsTurnedBeforeItIsStamped) {
  pick(nullptr, GINT_TO_POINTER(0));  // Glider: .O. / ..O / OOO
  ASSERT_NE(app.input.place_rows, nullptr);
  key(GDK_KEY_greater, kShift);
  EXPECT_TRUE(live().empty()) << "nothing is stamped before the click";
  press_at({10, 10});
  release_at({10, 10});
  // Turned clockwise: O.. / O.O / OO. centred on (10, 10).
  EXPECT_EQ(live(), (Cells{{9, 9}, {9, 10}, {11, 10}, {9, 11}, {10, 11}}));
  EXPECT_EQ(app.input.place_rows, nullptr);
}

TEST_F(TransformKeys, AControlDragCarriesTheSelectionAsOneUndoEntry) {
  const Cells block = {{1, 1}, {2, 1}};
  set_alive(block);
  select_all_of(block);
  const int32_t undo = app.e.undo_count;
  press_at({1, 1}, 1, kCtrl);
  move_to({3, 2}, kCtrl | GDK_BUTTON1_MASK);
  move_to({4, 4}, kCtrl | GDK_BUTTON1_MASK);
  EXPECT_EQ(live(), block) << "the cells move when they are dropped";
  // Meanwhile they are shown where they would land: in the preview colour under the
  // selection's tint.
  {
    const gui::Render shown(app.widgets.canvas);
    const gui::Rgb background = gui::dark::kBackground;
    const gui::Rgb moving = gui::blend(gui::dark::kSelectionFill,
                                       gui::blend(gui::dark::kPreview, background, 0.65), 0.3);
    for (const auto &[x, y] : Cells{{4, 4}, {5, 4}})
      EXPECT_TRUE(gui::near(shown.cell(x, y), moving))
          << x << ", " << y << ": " << shown.cell(x, y);
    EXPECT_EQ(shown.cell(6, 4), background);
    EXPECT_EQ(shown.cell(4, 5), background);
  }
  release_at({4, 4}, 1, kCtrl);
  EXPECT_EQ(live(), (Cells{{4, 4}, {5, 4}}));
  EXPECT_EQ(selected(), (Cells{{4, 4}, {5, 4}}));
  EXPECT_EQ(app.e.undo_count, undo + 1);
  EXPECT_EQ(gui::label_text(app.widgets.status), "Moved the selected cells.");
  // Control on a cell that is not selected paints as before.
  press_at({8, 8}, 1, kCtrl);
  release_at({8, 8}, 1, kCtrl);
  EXPECT_TRUE(live().count({8, 8}));
}

}  // namespace

namespace {

// The window takes Escape before an open popover could: Escape closes it as well.
TEST_F(TransformKeys, EscapeClosesAnOpenPopover) {
  GtkWidget *popover = gtk_popover_new(app.widgets.play);
  GtkWidget *inside = gtk_button_new_with_label("Inside");
  gtk_container_add(GTK_CONTAINER(popover), inside);
  gtk_widget_show(inside);
  gtk_popover_popup(GTK_POPOVER(popover));
  gui::pump();
  gtk_widget_grab_focus(inside);
  ASSERT_TRUE(gtk_widget_get_visible(popover));
  key(GDK_KEY_Escape);
  gui::run_until([&] { return !gtk_widget_get_visible(popover); }, 1000);
  EXPECT_FALSE(gtk_widget_get_visible(popover));
  gtk_widget_destroy(popover);
}

}  // namespace
