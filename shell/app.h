// The application record: the engine first, then the state of the window around it.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "engine.h"

// Heap string owned through the GLib allocator.
struct GFreeDeleter {
  void operator()(char *text) const { g_free(text); }
};
using OwnedString = std::unique_ptr<char, GFreeDeleter>;

struct AppState {
  LifeEngine e;

  // Borrowed handles into the widget tree, which owns the widgets.
  GtkWidget *tour_shade = nullptr;
  GtkWidget *main_window = nullptr;
  GtkWidget *canvas = nullptr;
  GtkWidget *graph = nullptr;
  GtkWidget *title = nullptr;
  GtkWidget *info = nullptr;
  GtkWidget *status = nullptr;
  GtkWidget *play = nullptr;
  GtkWidget *undo = nullptr;
  GtkWidget *restart = nullptr;
  GtkWidget *zoom_label = nullptr;
  GtkWidget *speed_label = nullptr;
  GtkWidget *wrap_check = nullptr;
  GtkWidget *speed_scale = nullptr;
  GtkWidget *density = nullptr;
  GtkWidget *pan_button = nullptr;
  GtkWidget *redo = nullptr;
  GtkWidget *back = nullptr;  // the Back button
  GtkWidget *unselect = nullptr;
  GtkWidget *save_pattern = nullptr;
  GtkWidget *rules_label = nullptr;
  GtkWidget *library_box = nullptr;
  GtkWidget *notes_button = nullptr;  // the info button beside the canvas name

  guint timer = 0;  // playback timeout source, 0 when none
  int running = 0;
  int step_shift = 0;  // each tick and Step advance 2^step_shift generations
  int show_grid = 0;
  int tool = 0;  // 0 Paint, 1 Erase
  int drag_active = 0;
  int drag_pan = 0;
  int drag_has_last = 0;
  int drag_last_x = 0;
  int drag_last_y = 0;
  int pan = 0;
  int drag_select = 0;
  int cursor_shown = 0;
  double scale = 0.0;     // pixels per cell; 12 is 100 %
  double offset_x = 0.0;  // widget coordinates of the top-left corner of cell (0, 0)
  double offset_y = 0.0;
  double drag_pointer_x = 0.0;
  double drag_pointer_y = 0.0;
  OwnedString recovery_path;
  OwnedString library_dir;
  OwnedString canvas_file;
  OwnedString saved_json;  // baseline for the unsaved-changes test
  int theme = 0;           // 0 Dark, 1 Light, 2 Sepia
  int tour_seen = 0;
  GtkCssProvider *css = nullptr;
  PatternRows place_rows;  // pattern being placed, null when none
  int place_count = 0;
  int smoke_test = 0;
  int hover_x = 0;
  int hover_y = 0;
  int cursor_placed = 0;
  const char *tour_highlight = nullptr;  // borrowed tour-area name, or null
};

extern AppState app;
