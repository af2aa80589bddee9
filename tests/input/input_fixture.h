// The window fixture for input tests: an empty infinite canvas at 100 % with cell (0, 0) at a
// known place, its generation zero recorded as at start-up, no pointer button held, and
// helpers that aim events at cells and read the board back.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app.h"
#include "events.h"
#include "gui_harness.h"
#include "input.h"

using Cell = std::pair<int32_t, int32_t>;
using Cells = std::set<Cell>;

class InputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gui::start_window(); }
  void TearDown() override { pause_life(); }
  void SetUp() override {
    pause_life();
    app.input.place_rows.reset();
    app.input.place_count = 0;
    life_destroy(&app.e);
    life_init(&app.e);
    life_remember(&app.e);  // as start-up does after drawing the first board
    app.e.speed = 0.1;      // playback started by a test ticks only after ten seconds
    events::release_all();
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(app.widgets.pan_button), FALSE);
    choose_tool(0);
    app.view.scale = 12;
    app.view.offset_x = 300;
    app.view.offset_y = 200;
    app.view.origin_x = 0;
    app.view.origin_y = 0;
    app.e.cursor_x = 5;
    app.e.cursor_y = 5;
    gtk_widget_grab_focus(app.widgets.canvas);
    update();
    recovery_flush();
    gui::pump();
  }
};

// Centre of a cell by the current view, in canvas pixels.
inline double px(int32_t i) {
  return app.view.offset_x + (i + 0.5) * app.view.scale;
}
inline double py(int32_t j) {
  return app.view.offset_y + (j + 0.5) * app.view.scale;
}

inline bool press_at(Cell c, guint button = 1, guint state = 0) {
  return events::button(app.widgets.canvas, GDK_BUTTON_PRESS, px(c.first), py(c.second), button,
                        state);
}
inline bool move_to(Cell c, guint state = 0) {
  return events::motion(app.widgets.canvas, px(c.first), py(c.second), state);
}
inline bool release_at(Cell c, guint button = 1, guint state = 0) {
  return events::button(app.widgets.canvas, GDK_BUTTON_RELEASE, px(c.first), py(c.second), button,
                        state);
}
inline bool key(guint keyval, guint state = 0) {
  return events::key(app.widgets.main_window, keyval, state);
}

inline Cells cells_of(const CellMap &map) {
  Cells out;
  life_map_each(map, [&](const CellEntry &cell) {
    if (cell.cell_value) out.insert({cell.x, cell.y});
  });
  return out;
}
inline Cells live() {
  return cells_of(life_live(&app.e));
}
inline Cells selected() {
  return cells_of(life_selection(&app.e));
}
inline void set_alive(const Cells &cells) {
  for (const Cell &c : cells)
    life_set(&app.e, c.first, c.second, 1);
}
inline std::string status() {
  return gui::label_text(app.widgets.status);
}
