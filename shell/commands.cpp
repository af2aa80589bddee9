// Command dispatch: one table of command names, walked in order; the first match runs.
#include "commands.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "advance.h"
#include "app.h"
#include "canvas_dialogs.h"
#include "identify_dialog.h"
#include "input.h"
#include "key_table.h"
#include "layers.h"
#include "pattern_cards.h"
#include "pattern_formats.h"
#include "persist.h"
#include "picture_dialogs.h"
#include "playback.h"
#include "rules_dialogs.h"
#include "view.h"

namespace {

// Select All takes at most as many cells as a pattern file may hold.
constexpr uint64_t kMaxSelectAllCells = uint64_t(kMaxPatternCells);
static_assert(kMaxPatternCells == 1'000'000, "the message below names the limit");
constexpr char kSelectAllTooMany[] =
    "Too many live cells to select: Select All takes at most 1,000,000.";

// Commands of the editing group run between pause_life and update + persist; the others do
// their own bookkeeping.
enum class Group { kOwn, kEditing };

struct Command {
  const char *name;
  Group group;
  void (*run)();
};

void canvas_size(double *w, double *h) {
  *w = app.widgets.canvas ? gtk_widget_get_allocated_width(app.widgets.canvas) : 0;
  *h = app.widgets.canvas ? gtk_widget_get_allocated_height(app.widgets.canvas) : 0;
}

void zoom_about_centre(double factor) {
  double w, h;
  canvas_size(&w, &h);
  zoom_at(factor, w * 0.5, h * 0.5);
}

void run_help() {
  if (layers.show_tour) layers.show_tour();
}

void run_play() {
  toggle_life();
}
void run_fit() {
  position_board(true, false);
}
void run_plus() {
  zoom_about_centre(kButtonZoom);
}
void run_minus() {
  zoom_about_centre(1 / kButtonZoom);
}

// Selects every live cell; the board and its history are untouched. A selection keeps each
// cell on its own, so a canvas of billions of cells is not selected whole: the user is told
// instead of the window stalling while memory runs out.
void run_select_all() {
  if (life_population(&app.e) > kMaxSelectAllCells) {
    set_status(kSelectAllTooMany);
    return;
  }
  CellBounds box{};
  if (life_live_bounds(&app.e, &box))
    life_each_live_in(&app.e, box, [](int64_t x, int64_t y) { life_select(&app.e, x, y); });
  show_selected_count();
  update();
}

void run_fullscreen() {
  if (!app.widgets.main_window) return;
  GdkWindow *window = gtk_widget_get_window(app.widgets.main_window);
  if (window && (gdk_window_get_state(window) & GDK_WINDOW_STATE_FULLSCREEN)) {
    gtk_window_unfullscreen(GTK_WINDOW(app.widgets.main_window));
  } else {
    gtk_window_fullscreen(GTK_WINDOW(app.widgets.main_window));
  }
}

// As the window's close button: the close handler asks about unsaved changes.
void run_close() {
  if (app.widgets.main_window) gtk_window_close(GTK_WINDOW(app.widgets.main_window));
}

void run_unselect() {
  life_unselect(&app.e);
  end_placement();
  update();
}

// One step of the step size: a single generation here, more here when that was quick lately,
// else on a worker thread.
void run_step() {
  const uint64_t generations = step_generations();
  if (generations == 1) {
    const AdvanceResult result = life_step(&app.e);
    if (!result.done()) set_status(result.message.c_str());
  } else if (!advance_here(generations, AdvanceKind::kStep)) {
    advance_start(generations, AdvanceKind::kStep);
  }
}

void run_step_up() {
  set_step_shift(app.playback.step_shift + 1);
}
void run_step_down() {
  set_step_shift(app.playback.step_shift - 1);
}

// The chart's shape: finite or not, and its size.
struct ChartShape {
  int32_t borders, cols, rows;
  friend bool operator==(const ChartShape &, const ChartShape &) = default;
};
ChartShape chart_shape() {
  return {app.e.borders, app.e.cols, app.e.rows};
}

// A history step that brings back another chart size frames the view as setting that size
// did; otherwise the view stays where the user left it.
void reframe_if_resized(const ChartShape &before) {
  if (!(chart_shape() == before)) position_board(true, false);
}

void run_undo() {
  const ChartShape before = chart_shape();
  if (app.e.undo_count > 0) life_undo(&app.e);
  // At generation 0 the generation-zero state follows the canvas the undo restored.
  if (app.e.generation == 0) life_remember(&app.e);
  set_status("Undid the latest change.");
  reframe_if_resized(before);
}

void run_back() {
  const ChartShape before = chart_shape();
  life_back(&app.e);
  reframe_if_resized(before);
}
void run_redo() {
  const ChartShape before = chart_shape();
  life_redo(&app.e);
  reframe_if_resized(before);
}

void run_restart() {
  if (!app.e.generation_zero.grid.empty()) life_restart(&app.e);
}

void run_clear() {
  life_clear(&app.e);
  set_status("Canvas cleared.");
}

// A fill of the cells in view takes at most this many cells: 1:2 on a large screen.
constexpr int64_t kMaxRandomCells = int64_t{1} << 23;
// ... and beyond the 32-bit plane, where each live cell is a path copy of the held plane, this
// many: a large screen's view at 100 %.
constexpr int64_t kMaxFarRandomCells = int64_t{1} << 16;

int32_t cells_spanned(double pixels, double scale) {
  double cells = std::ceil(pixels / scale);
  if (!(cells >= 1)) return 1;
  return cells > INT32_MAX ? INT32_MAX : static_cast<int32_t>(cells);
}

void run_random() {
  LifeEngine &e = app.e;
  const double fraction =
      app.widgets.density ? gtk_spin_button_get_value(GTK_SPIN_BUTTON(app.widgets.density)) / 100.0
                          : 0;
  if (e.borders) {
    life_random_region(&e, 0, 0, e.cols, e.rows, fraction);
  } else {
    // The cells in view: from the partially visible first column and row, ceil(W / s) by
    // ceil(H / s) cells.
    double w, h;
    canvas_size(&w, &h);
    int64_t x0, y0;
    view_cell(0, 0, &x0, &y0);
    const int32_t cols = cells_spanned(w, app.view.scale), rows = cells_spanned(h, app.view.scale);
    const bool on_tiles = x0 >= INT32_MIN && y0 >= INT32_MIN &&
                          x0 <= int64_t{INT32_MAX} - (cols - 1) &&
                          y0 <= int64_t{INT32_MAX} - (rows - 1);
    // Far out, the cells in view would take more time and memory than a click should.
    if (int64_t{cols} * rows > (on_tiles ? kMaxRandomCells : kMaxFarRandomCells)) {
      set_status(kZoomInMessage);
      return;
    }
    life_random_region(&e, x0, y0, cols, rows, fraction);
  }
  set_status("Generated Generation 0.");
  position_board(true, false);
}

constexpr char kNothingToTurn[] = "Select cells, or choose a pattern to place, to turn or mirror.";

// Turns or mirrors the pattern being placed, before it is stamped, or else the selected cells in
// place as one undo entry.
void transform(LifeTransform transform, const char *message) {
  if (app.input.place_rows) {
    int count = 0;
    PatternRows rows =
        life_transform_rows(app.input.place_rows.get(), app.input.place_count, transform, &count);
    if (rows) {
      app.input.place_rows = std::move(rows);
      app.input.place_count = count;
    }
    if (app.widgets.canvas) gtk_widget_queue_draw(app.widgets.canvas);
    return;
  }
  pause_life();
  set_status(life_transform_selection(&app.e, transform) ? message : kNothingToTurn);
  update();
  persist();
}

void run_clockwise() {
  transform(LifeTransform::kClockwise, "Turned the selected cells clockwise.");
}
void run_anticlockwise() {
  transform(LifeTransform::kAnticlockwise, "Turned the selected cells anticlockwise.");
}
void run_flip_left_right() {
  transform(LifeTransform::kFlipLeftRight, "Mirrored the selected cells left to right.");
}
void run_flip_top_bottom() {
  transform(LifeTransform::kFlipTopBottom, "Mirrored the selected cells top to bottom.");
}

const Command kCommands[] = {
    {"play", Group::kOwn, run_play},
    {"fit", Group::kOwn, run_fit},
    {"plus", Group::kOwn, run_plus},
    {"minus", Group::kOwn, run_minus},
    {"load-canvas", Group::kOwn, load_canvas},
    {"save-canvas", Group::kOwn, save_canvas},
    {"rules", Group::kOwn, rules_dialog},
    {"borders", Group::kOwn, borders_dialog},
    {"save-pattern", Group::kOwn, save_pattern},
    {"help", Group::kOwn, run_help},
    {"unselect", Group::kOwn, run_unselect},
    {"step-up", Group::kOwn, run_step_up},
    {"step-down", Group::kOwn, run_step_down},
    {"jump", Group::kOwn, jump_dialog},
    {"identify", Group::kOwn, identify_dialog},
    {"select-all", Group::kOwn, run_select_all},
    {"fullscreen", Group::kOwn, run_fullscreen},
    {"close", Group::kOwn, run_close},
    {"shortcuts", Group::kOwn, show_shortcuts},
    {"open", Group::kOwn, import_canvas},
    {"save", Group::kOwn, export_canvas},
    {"cancel", Group::kOwn, cancel_on_canvas},
    {"rotate-clockwise", Group::kOwn, run_clockwise},
    {"rotate-anticlockwise", Group::kOwn, run_anticlockwise},
    {"flip-left-right", Group::kOwn, run_flip_left_right},
    {"flip-top-bottom", Group::kOwn, run_flip_top_bottom},
    {"copy", Group::kOwn, copy_selection},
    {"paste", Group::kOwn, paste_at_cursor},
    {"export-image", Group::kOwn, export_image_dialog},
    {"export-animation", Group::kOwn, export_animation_dialog},
    {"copy-image", Group::kOwn, copy_image},
    {"step", Group::kEditing, run_step},
    {"undo", Group::kEditing, run_undo},
    {"back", Group::kEditing, run_back},
    {"redo", Group::kEditing, run_redo},
    {"restart", Group::kEditing, run_restart},
    {"clear", Group::kEditing, run_clear},
    {"random", Group::kEditing, run_random},
};

}  // namespace

void end_placement() {
  app.input.place_rows.reset();
  app.input.place_count = 0;
}

void action(GtkWidget *, gpointer command) {
  const char *name = static_cast<const char *>(command);
  const Command *found = nullptr;
  for (const Command &entry : kCommands) {
    if (name && std::strcmp(entry.name, name) == 0) {
      found = &entry;
      break;
    }
  }
  if (found && found->group == Group::kOwn) {
    found->run();
    return;
  }
  pause_life();
  if (found) found->run();
  update();
  persist();
}
