// The window. shell/ owns the GTK 3 main window and everything in it: the application record
// `app` (the engine and the window's state, grouped by concern), the widget tree, drawing,
// pointer and key input, playback and jumps, the commands as GActions with the one key table,
// the canvas and pattern dialogs, the pattern library's cards, the theme and the single
// instance. It calls engine/ for the automaton, storage/ for documents, files and formats, and
// pictures/ for images; it never walks an engine store itself. tour/ and selftest/ sit on top of
// it and call it through its headers; nothing below it (engine, storage, runner) may include it.
//
// This header holds the application record: the engine first, then the state of the window
// around it, grouped by concern, each group changed by the files named beside it.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "engine.h"

// Heap string owned through the GLib allocator.
struct GFreeDeleter {
  void operator()(char *text) const { g_free(text); }
};
using OwnedString = std::unique_ptr<char, GFreeDeleter>;

// Borrowed handles into the widget tree, which owns the widgets; window.cpp builds them and
// clears them when the window goes.
struct WidgetHandles {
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
  GtkWidget *where = nullptr;         // the status row's cell and selection size
  GtkWidget *auto_fit = nullptr;      // the "Auto Fit" check button
  GtkCssProvider *css = nullptr;      // owned; theme.cpp fills it
};

// Where the canvas is looked at from and what is drawn over it; view.cpp and theme.cpp change it.
struct ViewState {
  double scale = 0.0;  // pixels per cell; 12 is 100 %
  // Widget coordinates of the top-left corner of the cell (origin_x, origin_y). The origin is
  // (0, 0) unless the view is so far out on a held plane that pixels of cell (0, 0) would lose
  // their precision in a double.
  double offset_x = 0.0;
  double offset_y = 0.0;
  int64_t origin_x = 0;
  int64_t origin_y = 0;
  int show_grid = 0;
  int64_t hover_x = 0;
  int64_t hover_y = 0;
  int cursor_shown = 0;
  int cursor_placed = 0;
  int theme = 0;                         // 0 Dark, 1 Light, 2 Sepia
  int auto_fit = 0;                      // keep the whole pattern in view as it runs
  const char *tour_highlight = nullptr;  // borrowed tour-area name, or null
};

// Playback and the step; playback.cpp changes it.
struct PlaybackState {
  guint timer = 0;  // playback timeout source, 0 when none
  int running = 0;
  int step_shift = 0;    // each tick and Step advance step_base^step_shift generations
  int step_base = 2;     // 2 to 10
};

// The pointer's tool and drag, Pan, and a pattern being placed; input.cpp, keys.cpp and the
// pattern cards change it.
struct InputState {
  int tool = 0;  // 0 Paint, 1 Erase
  int drag_active = 0;
  int drag_pan = 0;
  int drag_has_last = 0;
  int64_t drag_last_x = 0;
  int64_t drag_last_y = 0;
  int pan = 0;
  int drag_select = 0;
  int drag_move = 0;  // a Ctrl drag that started on a selected cell carries the selection
  int64_t drag_from_x = 0;
  int64_t drag_from_y = 0;
  double drag_pointer_x = 0.0;
  double drag_pointer_y = 0.0;
  PatternRows place_rows;  // pattern being placed, null when none
  int place_count = 0;
};

// The files behind the window; persist.cpp and the canvas dialogs change it.
struct PersistenceState {
  OwnedString recovery_path;
  OwnedString library_dir;
  OwnedString canvas_file;
  OwnedString saved_json;  // baseline for the unsaved-changes test
  int tour_seen = 0;
};

struct AppState {
  LifeEngine e;
  WidgetHandles widgets;
  ViewState view;
  PlaybackState playback;
  InputState input;
  PersistenceState persistence;
  int smoke_test = 0;  // the self-test run: no prompts, no tour
};

extern AppState app;
