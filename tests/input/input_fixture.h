// The window fixture for input tests: an empty infinite canvas at 100 % with cell (0, 0) at a
// known place, and helpers that aim events at cells and read the board back.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app.h"
#include "commands.h"
#include "events.h"
#include "input.h"
#include "playback.h"
#include "window.h"

namespace gui {

// Runs pending main-loop work without blocking.
inline void pump() {
  while (gtk_events_pending())
    gtk_main_iteration_do(FALSE);
}

// Starts the real window once per process with every per-user folder in a fresh temporary
// directory (the tour marked as seen), and waits until the canvas has its size.
inline void start_window() {
  static bool started = false;
  if (started) return;
  started = true;
  g_autofree char *home = g_dir_make_tmp("tessaloom-input-XXXXXX", nullptr);
  ASSERT_NE(home, nullptr);
  g_autofree char *data = g_build_filename(home, "data", nullptr);
  g_autofree char *library = g_build_filename(home, "library", nullptr);
  g_autofree char *preferences = g_build_filename(library, "preferences.json", nullptr);
  g_setenv("HOME", home, TRUE);
  g_setenv("XDG_DATA_HOME", data, TRUE);
  g_setenv("LIFE_DATA_DIR", library, TRUE);
  g_mkdir_with_parents(library, 0700);
  g_file_set_contents(preferences, "{\"theme\":\"Dark\",\"tour_seen\":true}", -1, nullptr);
  static char arg0[] = "tessaloom";
  static char *argv[] = {arg0, nullptr};
  app_start(1, argv);
  const gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!(app.cursor_placed && gtk_widget_get_allocated_width(app.canvas) > 1) &&
         g_get_monotonic_time() < end) {
    pump();
    g_usleep(2000);
  }
  ASSERT_TRUE(app.cursor_placed) << "the window never got its size";
}

inline std::string label_text(GtkWidget *widget) {
  return gtk_label_get_text(GTK_LABEL(widget));
}

inline void run(const char *command) {
  action(nullptr, const_cast<char *>(command));
}

// Every button under `root` whose label is `text`, depth first.
inline void find_buttons(GtkWidget *root, const char *text, std::vector<GtkWidget *> *out) {
  const char *label = GTK_IS_BUTTON(root) ? gtk_button_get_label(GTK_BUTTON(root)) : nullptr;
  if (label && std::string(label) == text) out->push_back(root);
  if (GTK_IS_CONTAINER(root)) {
    GList *children = gtk_container_get_children(GTK_CONTAINER(root));
    for (GList *item = children; item; item = item->next)
      find_buttons(GTK_WIDGET(item->data), text, out);
    g_list_free(children);
  }
}

}  // namespace gui

using Cell = std::pair<int32_t, int32_t>;
using Cells = std::set<Cell>;

class InputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gui::start_window(); }
  void TearDown() override { pause_life(); }
  void SetUp() override {
    pause_life();
    app.place_rows.reset();
    app.place_count = 0;
    life_destroy(&app.e);
    life_init(&app.e);
    app.e.speed = 0.1;  // playback started by a test ticks only after ten seconds
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(app.pan_button), FALSE);
    app.tool = 0;
    app.scale = 12;
    app.offset_x = 300;
    app.offset_y = 200;
    app.e.cursor_x = 5;
    app.e.cursor_y = 5;
    gtk_widget_grab_focus(app.canvas);
    update();
    gui::pump();
  }
};

// Centre of a cell by the current view, in canvas pixels.
inline double px(int32_t i) {
  return app.offset_x + (i + 0.5) * app.scale;
}
inline double py(int32_t j) {
  return app.offset_y + (j + 0.5) * app.scale;
}

inline bool press_at(Cell c, guint button = 1, guint state = 0) {
  return events::button(app.canvas, GDK_BUTTON_PRESS, px(c.first), py(c.second), button, state);
}
inline bool move_to(Cell c, guint state = 0) {
  return events::motion(app.canvas, px(c.first), py(c.second), state);
}
inline bool release_at(Cell c, guint button = 1, guint state = 0) {
  return events::button(app.canvas, GDK_BUTTON_RELEASE, px(c.first), py(c.second), button, state);
}
inline bool key(guint keyval, guint state = 0) {
  return events::key(app.main_window, keyval, state);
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
  return gui::label_text(app.status);
}
