// Export Image, Export Animation and Copy Image: the options dialog with its size preview, the
// PNG written at once, the GIF made on a worker thread from a detached copy of the board while
// the window goes on, and the options kept in the preferences file.
#include "picture_dialogs.h"

#include <json-glib/json-glib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include "app.h"
#include "canvas_store.h"
#include "local_storage.h"
#include "persist.h"
#include "pictures.h"
#include "playback.h"
#include "view.h"
#include "window.h"

namespace {

enum Framing : int { kFramePattern = 0, kFrameSelection = 1, kFrameView = 2 };
constexpr const char *kFramingNames[] = {"pattern", "selection", "view"};
constexpr const char *kFramingLabels[] = {"Whole pattern", "Selection", "Current view"};
constexpr uint64_t kMaxStep = uint64_t{1} << 40;
constexpr int kPollMs = 50;
// The preview encodes the picture itself up to this many pixels; larger ones only show their
// size.
constexpr int64_t kEncodePreviewPixels = int64_t{1} << 22;
// An animation's estimate runs its second frame on the main thread only for a board this small
// and a step this short; otherwise it guesses from the first frame.
constexpr uint64_t kEstimatePopulation = 100000;
constexpr uint64_t kEstimateStep = 1024;
constexpr char kImageSuffix[] = ".png";
constexpr char kConfirmedKey[] = "confirmed-path";  // the file the chooser gave, on its field
constexpr char kAnimationSuffix[] = ".gif";

// What the dialogs remember between uses and across runs.
struct PictureChoices {
  int framing = kFramePattern;
  int cell_pixels = 4;
  bool view_scale = false;  // the view's own scale instead of cell_pixels
  bool grid = false;
  int margin = 1;
  bool plain = false;
  int frames = 32;
  uint64_t step = 1;
  int delay = 100;
  std::string folder;
  bool chosen = false;  // set by the first export; only then are they stored
};
PictureChoices choices;

// The scale the view draws at: its pixels a cell rounded to a cell size, or below one pixel a
// cell the power of two of cells a pixel.
PictureScale view_scale() {
  const double s = app.view.scale > 0 ? app.view.scale : kCellPixels;
  if (s >= 1) return {std::clamp(int(std::lround(s)), kMinCellPixels, kMaxCellPixels), 0};
  return {1, std::min(32, int(std::ceil(-std::log2(s) - 1e-9)))};
}

PictureOptions options_of(const PictureChoices &c) {
  PictureOptions options;
  options.scale = c.view_scale ? view_scale() : PictureScale{c.cell_pixels, 0};
  options.grid = c.grid;
  options.margin = c.margin;
  options.colors = c.plain ? picture_plain_colors() : picture_theme_colors(app.view.theme);
  return options;
}

// The blocks of the cells the canvas shows now.
BlockRect view_rect(const PictureOptions &options) {
  const double w = app.widgets.canvas ? gtk_widget_get_allocated_width(app.widgets.canvas) : 0;
  const double h = app.widgets.canvas ? gtk_widget_get_allocated_height(app.widgets.canvas) : 0;
  int64_t x0, y0, x1, y1;
  view_cell(0, 0, &x0, &y0);
  view_cell(std::max(w - 1, 0.0), std::max(h - 1, 0.0), &x1, &y1);
  if (app.e.borders) {
    x0 = std::max<int64_t>(x0, 0), y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, app.e.cols - 1), y1 = std::min<int64_t>(y1, app.e.rows - 1);
  }
  CellBounds bounds{x0, y0, std::max(x0, x1), std::max(y0, y1)};
  PictureOptions unframed = options;
  unframed.margin = 0;
  return picture_rect_of(bounds, unframed);
}

// The rectangle a still of these choices shows; false with the message when there is none.
bool still_rect(const PictureChoices &c, const PictureOptions &options, BlockRect *rect,
                std::string *message) {
  switch (c.framing) {
    case kFrameSelection:
      if (picture_rect(&app.e, PictureFraming::kSelection, options, rect)) return true;
      *message = "Select some cells first: there is no selection to draw.";
      return false;
    case kFrameView:
      *rect = view_rect(options);
      return true;
    default:
      if (picture_rect(&app.e, PictureFraming::kPattern, options, rect)) return true;
      *message = "There are no live cells to draw.";
      return false;
  }
}

char *kilobytes(size_t bytes) {
  return bytes < 1024 ? g_strdup_printf("%zu bytes", bytes)
                      : g_strdup_printf("%.0f KB", std::ceil(double(bytes) / 1024));
}

// ---- The dialog -------------------------------------------------------------------------

struct Fields {
  bool animation = false;
  GtkWidget *dialog = nullptr;
  GtkWidget *framing = nullptr, *cell = nullptr, *view = nullptr, *grid = nullptr,
            *margin = nullptr, *plain = nullptr, *frames = nullptr, *step = nullptr,
            *delay = nullptr, *file = nullptr, *preview = nullptr;
};

PictureChoices read_fields(const Fields &f) {
  PictureChoices c = choices;
  c.framing = std::clamp(gtk_combo_box_get_active(GTK_COMBO_BOX(f.framing)), 0, 2);
  c.cell_pixels = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(f.cell));
  c.view_scale = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(f.view));
  c.grid = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(f.grid));
  c.margin = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(f.margin));
  c.plain = gtk_combo_box_get_active(GTK_COMBO_BOX(f.plain)) == 1;
  if (f.animation) {
    c.frames = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(f.frames));
    c.step = uint64_t(gtk_spin_button_get_value(GTK_SPIN_BUTTON(f.step)));
    c.delay = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(f.delay));
  }
  return c;
}

// "W × H pixels · about N KB", or why there is nothing to draw.
std::string preview_text(const Fields &f) {
  const PictureChoices c = read_fields(f);
  const PictureOptions options = options_of(c);
  BlockRect rect;
  std::string message;
  if (!still_rect(c, options, &rect, &message)) return message;
  int64_t w = 0, h = 0;
  picture_size(rect, options, &w, &h);
  const int limit = f.animation ? kMaxFrameSide : kMaxImageSide;
  g_autofree char *size = g_strdup_printf("%s%" G_GINT64_FORMAT " × %" G_GINT64_FORMAT " pixels",
                                          f.animation ? "First frame " : "", w, h);
  std::string text = size;
  if (w > limit || h > limit) {
    g_autofree char *over =
        g_strdup_printf(" — more than %d × %d; choose a smaller cell size", limit, limit);
    return text + over;
  }
  if (w * h > kEncodePreviewPixels) return text;
  size_t bytes = 0;
  if (!f.animation) {
    std::string png;
    if (picture_png(&app.e, rect, options, &png, nullptr)) bytes = png.size();
  } else if (life_population(&app.e) <= kEstimatePopulation &&
             !store_detach_is_deep(store_cells(&app.e))) {
    AnimationOptions animation;
    animation.picture = options;
    animation.framing =
        c.framing == kFramePattern ? PictureFraming::kPattern : PictureFraming::kRectangle;
    animation.rect = rect;
    animation.frames = 1;
    std::string one, two;
    picture_animation(&app.e, animation, {}, &one, nullptr);
    bytes = one.size();
    if (c.frames > 1 && c.step <= kEstimateStep) {
      animation.frames = 2;
      animation.step = c.step;
      picture_animation(&app.e, animation, {}, &two, nullptr);
      bytes = one.size() +
              size_t(c.frames - 1) * (two.size() > one.size() ? two.size() - one.size() : 0);
    } else {
      bytes = one.size() + size_t(c.frames - 1) * one.size() / 4;
    }
  }
  if (!bytes) return text;
  g_autofree char *amount = kilobytes(bytes);
  return text + " · about " + amount;
}

void refresh_preview(GtkWidget *, gpointer data) {
  auto *f = static_cast<Fields *>(data);
  gtk_widget_set_sensitive(f->cell, !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(f->view)));
  gtk_label_set_text(GTK_LABEL(f->preview), preview_text(*f).c_str());
}

GtkWidget *spin(double min, double max, double value, const char *name) {
  GtkWidget *field = gtk_spin_button_new_with_range(min, max, 1);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(field), value);
  gtk_entry_set_activates_default(GTK_ENTRY(field), TRUE);
  gtk_entry_set_width_chars(GTK_ENTRY(field), 8);
  gtk_widget_set_halign(field, GTK_ALIGN_START);
  if (name) gtk_widget_set_name(field, name);
  return field;
}

void attach_row(GtkWidget *grid, int row, const char *caption, GtkWidget *field,
                GtkWidget *after = nullptr) {
  GtkWidget *text = label(caption, "muted");
  gtk_grid_attach(GTK_GRID(grid), text, 0, row, 1, 1);
  if (!GTK_IS_SPIN_BUTTON(field)) gtk_widget_set_hexpand(field, TRUE);
  gtk_grid_attach(GTK_GRID(grid), field, 1, row, after ? 1 : 2, 1);
  if (after) gtk_grid_attach(GTK_GRID(grid), after, 2, row, 1, 1);
}

void connect_refresh(GtkWidget *widget, const char *signal, Fields *f) {
  g_signal_connect(widget, signal, G_CALLBACK(refresh_preview), f);
}

std::string suggested_path(const char *suffix) {
  std::string folder = choices.folder;
  if (folder.empty() || !g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) {
    const char *pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
    folder = pictures && g_file_test(pictures, G_FILE_TEST_IS_DIR) ? pictures : g_get_home_dir();
  }
  g_autofree char *name = g_strconcat(app.e.name[0] ? app.e.name : "canvas", suffix, nullptr);
  g_strdelimit(name, G_DIR_SEPARATOR_S, '_');
  g_autofree char *path = g_build_filename(folder.c_str(), name, nullptr);
  return path;
}

// The save chooser, starting at the file field's path; fills the field when a file is chosen.
void choose_clicked(GtkWidget *file) {
  GtkFileChooserNative *chooser =
      gtk_file_chooser_native_new("Choose the File", GTK_WINDOW(gtk_widget_get_toplevel(file)),
                                  GTK_FILE_CHOOSER_ACTION_SAVE, "Choose", "Cancel");
  const char *path = gtk_entry_get_text(GTK_ENTRY(file));
  g_autofree char *folder = g_path_get_dirname(path);
  g_autofree char *name = g_path_get_basename(path);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    g_autofree char *chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    if (chosen) {
      gtk_entry_set_text(GTK_ENTRY(file), chosen);
      // The chooser asked about replacing it already.
      g_object_set_data_full(G_OBJECT(file), kConfirmedKey, g_strdup(chosen), g_free);
    }
  }
  g_object_unref(chooser);
}

// Builds the dialog with the remembered choices.
void build_dialog(Fields *f, const char *title, const char *suffix, const std::string &path) {
  f->dialog = popup(title);
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(f->dialog))), grid, FALSE,
                     FALSE, 0);
  int row = 0;
  f->framing = gtk_combo_box_text_new();
  for (const char *name : kFramingLabels)
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(f->framing), name);
  gtk_combo_box_set_active(GTK_COMBO_BOX(f->framing), choices.framing);
  attach_row(grid, row++, "Frame", f->framing);
  f->cell = spin(kMinCellPixels, kMaxCellPixels, choices.cell_pixels, kPictureCellField);
  f->view = gtk_check_button_new_with_label("As the view shows it");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(f->view), choices.view_scale);
  attach_row(grid, row++, "Cell size (pixels)", f->cell);
  gtk_grid_attach(GTK_GRID(grid), f->view, 1, row++, 2, 1);
  f->margin = spin(0, kMaxMargin, choices.margin, nullptr);
  attach_row(grid, row++, "Margin (cells)", f->margin);
  f->plain = gtk_combo_box_text_new();
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(f->plain), "Theme colours");
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(f->plain), "Plain: black on white");
  gtk_combo_box_set_active(GTK_COMBO_BOX(f->plain), choices.plain ? 1 : 0);
  attach_row(grid, row++, "Colours", f->plain);
  f->grid = gtk_check_button_new_with_label("Grid lines (from 3 pixels a cell)");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(f->grid), choices.grid);
  attach_row(grid, row++, "Grid", f->grid);
  if (f->animation) {
    f->frames = spin(1, kMaxFrames, choices.frames, kPictureFramesField);
    attach_row(grid, row++, "Frames", f->frames);
    f->step = spin(1, double(kMaxStep), double(choices.step), kPictureStepField);
    attach_row(grid, row++, "Generations a frame", f->step);
    f->delay = spin(kMinFrameDelay, kMaxFrameDelay, choices.delay, nullptr);
    attach_row(grid, row++, "Delay (milliseconds)", f->delay);
  }
  f->file = gtk_entry_new();
  gtk_widget_set_name(f->file, kPictureFileField);
  gtk_entry_set_text(GTK_ENTRY(f->file),
                     path.empty() ? suggested_path(suffix).c_str() : path.c_str());
  gtk_entry_set_activates_default(GTK_ENTRY(f->file), TRUE);
  GtkWidget *choose = gtk_button_new_with_label("Choose…");
  g_signal_connect_swapped(choose, "clicked", G_CALLBACK(choose_clicked), f->file);
  attach_row(grid, row++, "File", f->file, choose);
  f->preview = label("", "muted");
  gtk_widget_set_name(f->preview, kPicturePreview);
  gtk_label_set_line_wrap(GTK_LABEL(f->preview), TRUE);
  gtk_grid_attach(GTK_GRID(grid), f->preview, 0, row++, 3, 1);

  gtk_dialog_add_button(GTK_DIALOG(f->dialog), "Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(f->dialog), "Export", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(f->dialog), GTK_RESPONSE_OK);

  for (GtkWidget *combo : {f->framing, f->plain})
    connect_refresh(combo, "changed", f);
  for (GtkWidget *toggle : {f->view, f->grid})
    connect_refresh(toggle, "toggled", f);
  for (GtkWidget *number : {f->cell, f->margin, f->frames, f->step}) {
    if (number) connect_refresh(number, "value-changed", f);
  }
  refresh_preview(nullptr, f);
  gtk_widget_show_all(f->dialog);
}

// The file field's path with the suffix added when it has another; empty when blank.
std::string chosen_path(const Fields &f, const char *suffix) {
  g_autofree char *text = g_strstrip(g_strdup(gtk_entry_get_text(GTK_ENTRY(f.file))));
  std::string path = text;
  if (path.empty()) return path;
  g_autofree char *lower = g_ascii_strdown(path.c_str(), -1);
  if (!g_str_has_suffix(lower, suffix)) path += suffix;
  return path;
}

// Asks before an export replaces a file that is there, unless the chooser asked already; true
// to go ahead.
bool replace_allowed(GtkWidget *file, const std::string &path) {
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return true;
  if (g_strcmp0(static_cast<const char *>(g_object_get_data(G_OBJECT(file), kConfirmedKey)),
                path.c_str()) == 0)
    return true;
  g_autofree char *name = g_path_get_basename(path.c_str());
  g_autofree char *title = g_strdup_printf("Replace %s?", name);
  GtkWidget *ask = popup(title);
  GtkWidget *text = gtk_label_new("A file of that name is already there; exporting replaces it.");
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(ask))), text, FALSE, FALSE, 12);
  gtk_dialog_add_button(GTK_DIALOG(ask), "Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(ask), "Replace", GTK_RESPONSE_ACCEPT);
  gtk_widget_show_all(ask);
  const bool replace = gtk_dialog_run(GTK_DIALOG(ask)) == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(ask);
  return replace;
}

// Keeps the choices of an export that went ahead, and stores them.
void remember(PictureChoices c, const std::string &path) {
  g_autofree char *folder = g_path_get_dirname(path.c_str());
  c.folder = folder;
  c.chosen = true;
  choices = c;
  save_preferences();
}

// Runs the dialog until the user exports with a usable file or gives up: true with the
// choices and the path. A path given shows in the file field instead of the suggested one.
bool run_dialog(Fields *f, const char *title, const char *suffix, PictureChoices *c,
                std::string *path) {
  build_dialog(f, title, suffix, *path);
  bool accepted = false;
  for (;;) {
    const int response = gtk_dialog_run(GTK_DIALOG(f->dialog));
    if (response != GTK_RESPONSE_OK) break;
    *c = read_fields(*f);
    *path = chosen_path(*f, suffix);
    if (path->empty()) {
      error_popup("Enter the name of the file to write.");
      continue;
    }
    g_autofree char *folder = g_path_get_dirname(path->c_str());
    if (!g_file_test(folder, G_FILE_TEST_IS_DIR)) {
      g_autofree char *message = g_strdup_printf("The folder %s does not exist.", folder);
      error_popup(message);
      continue;
    }
    if (!replace_allowed(f->file, *path)) continue;
    accepted = true;
    break;
  }
  gtk_widget_destroy(f->dialog);
  return accepted;
}

// ---- The animation's worker -------------------------------------------------------------

struct BoardDeleter {
  void operator()(LifeEngine *board) const {
    life_destroy(board);
    delete board;
  }
};

struct AnimationJob {
  std::unique_ptr<LifeEngine, BoardDeleter> board;
  AnimationOptions options;
  std::string path;
  std::atomic<bool> cancel{false};
  std::atomic<int> done{0};
  std::atomic<int> total{1};
  std::atomic<bool> finished{false};
  AnimationStatus status = AnimationStatus::kFailed;
  std::string message;  // when failed
  std::thread thread;
  GtkWidget *window = nullptr;
  GtkWidget *bar = nullptr;
  guint poll = 0;
};
std::unique_ptr<AnimationJob> job;

void work(AnimationJob *j) {
  AnimationControl control;
  control.cancel = &j->cancel;
  control.progress = [j](int done, int total) {
    j->total.store(total);
    j->done.store(done);
  };
  g_autoptr(GError) error = nullptr;
  j->status = picture_write_animation(j->board.get(), j->options, control, j->path.c_str(), &error);
  if (error) j->message = error->message;
  j->finished.store(true);
}

// Ends the job on the main thread after its thread is done, and says how it went.
void finish_job() {
  std::unique_ptr<AnimationJob> j = std::move(job);
  if (j->thread.joinable()) j->thread.join();
  if (j->poll) g_source_remove(j->poll);
  if (j->window) gtk_widget_destroy(j->window);
  switch (j->status) {
    case AnimationStatus::kDone: {
      g_autofree char *name = g_path_get_basename(j->path.c_str());
      g_autofree char *text = g_strdup_printf("Animation exported to %s.", name);
      set_status(text);
      break;
    }
    case AnimationStatus::kCancelled:
      set_status("Animation cancelled; no file was written.");
      break;
    case AnimationStatus::kFailed:
      error_popup(j->message.empty() ? "The animation could not be written." : j->message.c_str());
      break;
  }
}

gboolean poll_job(gpointer) {
  if (!job) return G_SOURCE_REMOVE;
  if (job->finished.load()) {
    job->poll = 0;
    finish_job();
    return G_SOURCE_REMOVE;
  }
  const int total = std::max(1, job->total.load());
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(job->bar), double(job->done.load()) / total);
  return G_SOURCE_CONTINUE;
}

void job_response(GtkDialog *, int, gpointer) {
  if (job) job->cancel.store(true);
}

// A window of its own, not modal, so that the canvas can be used while the frames are made.
void show_progress(AnimationJob *j) {
  j->window = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(j->window), kAnimationProgressTitle);
  if (app.widgets.main_window)
    gtk_window_set_transient_for(GTK_WINDOW(j->window), GTK_WINDOW(app.widgets.main_window));
  gtk_window_set_default_size(GTK_WINDOW(j->window), 420, -1);
  GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(j->window));
  gtk_container_set_border_width(GTK_CONTAINER(content), 18);
  gtk_box_set_spacing(GTK_BOX(content), 10);
  g_autofree char *name = g_path_get_basename(j->path.c_str());
  g_autofree char *every =
      j->options.step == 1
          ? g_strdup("every generation")
          : g_strdup_printf("every %" G_GUINT64_FORMAT " generations", j->options.step);
  g_autofree char *text = g_strdup_printf("%d frames, %s, into %s", j->options.frames, every, name);
  gtk_box_pack_start(GTK_BOX(content), label(text, "muted"), FALSE, FALSE, 0);
  j->bar = gtk_progress_bar_new();
  gtk_box_pack_start(GTK_BOX(content), j->bar, FALSE, FALSE, 0);
  gtk_dialog_add_button(GTK_DIALOG(j->window), "Cancel", GTK_RESPONSE_CANCEL);
  g_signal_connect(j->window, "response", G_CALLBACK(job_response), nullptr);
  g_signal_connect(j->window, "delete-event", G_CALLBACK(gtk_true), nullptr);
  gtk_widget_show_all(j->window);
}

void start_animation(const PictureChoices &c, const std::string &path) {
  auto j = std::make_unique<AnimationJob>();
  j->options.picture = options_of(c);
  j->options.frames = c.frames;
  j->options.step = c.step;
  j->options.delay = c.delay;
  if (c.framing != kFramePattern) {
    std::string message;
    if (!still_rect(c, j->options.picture, &j->options.rect, &message)) {
      error_popup(message.c_str());
      return;
    }
    j->options.framing = PictureFraming::kRectangle;
  }
  j->path = path;
  j->board.reset(life_detach(&app.e).release());
  show_progress(j.get());
  job = std::move(j);
  job->poll = g_timeout_add(kPollMs, poll_job, nullptr);
  job->thread = std::thread(work, job.get());
}

// ---- Preferences ------------------------------------------------------------------------

int member_int(JsonObject *object, const char *name, int min, int max, int fallback) {
  JsonNode *node = json_object_get_member(object, name);
  if (!node || !JSON_NODE_HOLDS_VALUE(node) || json_node_get_value_type(node) != G_TYPE_INT64)
    return fallback;
  return int(std::clamp<gint64>(json_node_get_int(node), min, max));
}

bool member_bool(JsonObject *object, const char *name, bool fallback) {
  JsonNode *node = json_object_get_member(object, name);
  if (!node || !JSON_NODE_HOLDS_VALUE(node) || json_node_get_value_type(node) != G_TYPE_BOOLEAN)
    return fallback;
  return json_node_get_boolean(node);
}

const char *member_string(JsonObject *object, const char *name) {
  JsonNode *node = json_object_get_member(object, name);
  if (!node || !JSON_NODE_HOLDS_VALUE(node) || json_node_get_value_type(node) != G_TYPE_STRING)
    return nullptr;
  return json_node_get_string(node);
}

}  // namespace

GtkWidget *picture_menu_button() {
  g_autoptr(GMenu) menu = g_menu_new();
  g_menu_append(menu, "Export Image…", "win.export-image");
  g_menu_append(menu, "Export Animation…", "win.export-animation");
  g_menu_append(menu, "Copy Image", "win.copy-image");
  GtkWidget *button = gtk_menu_button_new();
  gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), G_MENU_MODEL(menu));
  gtk_menu_button_set_use_popover(GTK_MENU_BUTTON(button), FALSE);
  gtk_button_set_image(GTK_BUTTON(button), gtk_image_new_from_icon_name("image-x-generic-symbolic",
                                                                        GTK_ICON_SIZE_BUTTON));
  gtk_widget_set_tooltip_text(button, "Pictures: export an image or an animation, copy an image");
  gtk_widget_set_name(button, "pictures-menu");
  return button;
}

void export_image_dialog() {
  pause_life();
  Fields f;
  PictureChoices c;
  std::string path;
  while (run_dialog(&f, kExportImageTitle, kImageSuffix, &c, &path)) {
    const PictureOptions options = options_of(c);
    BlockRect rect;
    std::string message;
    g_autoptr(GError) error = nullptr;
    if (!still_rect(c, options, &rect, &message)) {
      error_popup(message.c_str());
    } else if (!picture_write_png(&app.e, rect, options, path.c_str(), &error)) {
      error_popup(error->message);
    } else {
      remember(c, path);
      g_autofree char *name = g_path_get_basename(path.c_str());
      g_autofree char *text = g_strdup_printf("Image exported to %s.", name);
      set_status(text);
      return;
    }
    // The dialog opens again as the user left it.
    g_autofree char *folder = g_path_get_dirname(path.c_str());
    choices = c;
    choices.folder = folder;
  }
}

void export_animation_dialog() {
  pause_life();
  if (job) {
    set_status("An animation is being made; wait for it or cancel it first.");
    return;
  }
  Fields f;
  f.animation = true;
  PictureChoices c;
  std::string path;
  if (!run_dialog(&f, kExportAnimationTitle, kAnimationSuffix, &c, &path)) return;
  remember(c, path);
  start_animation(c, path);
}

void copy_image() {
  PictureChoices c = choices;
  c.framing = selected_count(app.e) > 0 ? kFrameSelection : kFrameView;
  const PictureOptions options = options_of(c);
  BlockRect rect;
  std::string message, png;
  g_autoptr(GError) error = nullptr;
  if (!still_rect(c, options, &rect, &message)) {
    set_status(message.c_str());
    return;
  }
  if (!picture_png(&app.e, rect, options, &png, &error)) {
    set_status(error->message);
    return;
  }
  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader ||
      !gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar *>(png.data()), png.size(),
                               nullptr) ||
      !gdk_pixbuf_loader_close(loader, nullptr)) {
    set_status("Could not copy the image.");
    return;
  }
  GdkPixbuf *pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), pixbuf);
  g_autofree char *text = g_strdup_printf(
      "Copied a %d × %d image of the %s.", gdk_pixbuf_get_width(pixbuf),
      gdk_pixbuf_get_height(pixbuf), c.framing == kFrameSelection ? "selection" : "view");
  set_status(text);
}

bool picture_job_busy() {
  return job != nullptr;
}

void picture_job_shutdown() {
  if (!job) return;
  job->cancel.store(true);
  if (job->thread.joinable()) job->thread.join();
  // Cancelled, the file was never written; done meanwhile, it was.
  if (job->poll) g_source_remove(job->poll);
  job->poll = 0;
  if (job->window) gtk_widget_destroy(job->window);
  job->window = nullptr;
  job.reset();
}

char *picture_preferences_text(const char *preferences) {
  if (!choices.chosen) return g_strdup(preferences);
  g_autoptr(JsonBuilder) builder = json_builder_new();
  json_builder_begin_object(builder);
  json_builder_set_member_name(builder, "framing");
  json_builder_add_string_value(builder, kFramingNames[choices.framing]);
  const struct {
    const char *name;
    gint64 value;
  } numbers[] = {{"cell_size", choices.cell_pixels},
                 {"margin", choices.margin},
                 {"frames", choices.frames},
                 {"step", gint64(choices.step)},
                 {"delay", choices.delay}};
  for (const auto &n : numbers) {
    json_builder_set_member_name(builder, n.name);
    json_builder_add_int_value(builder, n.value);
  }
  json_builder_set_member_name(builder, "view_scale");
  json_builder_add_boolean_value(builder, choices.view_scale);
  json_builder_set_member_name(builder, "grid");
  json_builder_add_boolean_value(builder, choices.grid);
  json_builder_set_member_name(builder, "plain");
  json_builder_add_boolean_value(builder, choices.plain);
  json_builder_set_member_name(builder, "folder");
  json_builder_add_string_value(builder, choices.folder.c_str());
  json_builder_end_object(builder);
  g_autoptr(JsonNode) member = json_builder_get_root(builder);
  g_autofree char *member_text = json_to_string(member, FALSE);
  // The preferences are one object: the member goes before its closing brace.
  std::string text = preferences;
  const size_t close = text.rfind('}');
  if (close == std::string::npos) return g_strdup(preferences);
  text.insert(close, std::string(",\"pictures\":") + member_text);
  if (text.size() > kMaxPreferencesBytes) return g_strdup(preferences);  // a folder too long
  return g_strdup(text.c_str());
}

void picture_choices_reset() {
  choices = PictureChoices{};
}

void picture_preferences_read(const char *path) {
  choices = PictureChoices{};  // another library folder's choices are not this one's
  g_autofree char *text = nullptr;
  gsize length = 0;
  if (!read_text_file(path, kMaxPreferencesBytes, &text, &length, nullptr)) return;
  g_autoptr(JsonParser) parser = json_parser_new();
  if (!parse_json_text(parser, text, length, nullptr)) return;
  JsonNode *root = json_parser_get_root(parser);
  if (!root || !JSON_NODE_HOLDS_OBJECT(root)) return;
  JsonNode *node = json_object_get_member(json_node_get_object(root), "pictures");
  if (!node || !JSON_NODE_HOLDS_OBJECT(node)) return;
  JsonObject *o = json_node_get_object(node);
  PictureChoices c;
  if (const char *framing = member_string(o, "framing")) {
    for (int i = 0; i < 3; ++i) {
      if (g_strcmp0(framing, kFramingNames[i]) == 0) c.framing = i;
    }
  }
  c.cell_pixels = member_int(o, "cell_size", kMinCellPixels, kMaxCellPixels, c.cell_pixels);
  c.margin = member_int(o, "margin", 0, kMaxMargin, c.margin);
  c.frames = member_int(o, "frames", 1, kMaxFrames, c.frames);
  c.step = uint64_t(member_int(o, "step", 1, INT32_MAX, int(c.step)));
  c.delay = member_int(o, "delay", kMinFrameDelay, kMaxFrameDelay, c.delay);
  c.view_scale = member_bool(o, "view_scale", c.view_scale);
  c.grid = member_bool(o, "grid", c.grid);
  c.plain = member_bool(o, "plain", c.plain);
  if (const char *folder = member_string(o, "folder")) c.folder = folder;
  c.chosen = true;
  choices = c;
}
