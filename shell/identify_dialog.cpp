// The Identify dialog: the cells handed to the engine's identification on a worker thread,
// progress and Cancel while it runs, then every line of the result, the phases as thumbnails,
// the pattern's name when it is a known one, and Copy.
#include "identify_dialog.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "app.h"
#include "patterns.h"
#include "playback.h"
#include "view.h"
#include "window.h"

namespace {

constexpr int kThumbSide = 48;  // pixels of one phase's picture
constexpr int kThumbGap = 6;
constexpr int kThumbsPerRow = 8;
constexpr int kMaxThumbCell = 8;  // pixels a cell at most
constexpr guint kPollMs = 50;
constexpr int kProgressWidth = 280;
constexpr size_t kMaxBuiltInCells = size_t{kPatternMaxRows} * 64;
constexpr size_t kValueChars = 48;  // a value longer than this wraps
constexpr int kValueLines = 4;      // and shows at most this many lines

constexpr char kEmptySelection[] =
    "The selection holds no live cell: there is nothing to identify.";
constexpr char kEmptyCanvas[] = "The canvas is empty: there is nothing to identify.";
static_assert(kIdentifyMaxCells == 1'000'000, "the messages below name the limit");
constexpr char kSelectionTooLarge[] =
    "The selection holds more than 1,000,000 live cells, more than Identify takes.";
constexpr char kCanvasTooLarge[] =
    "The canvas holds more than 1,000,000 live cells, more than Identify takes; select a part.";

struct KnownObject {
  const char *apgcode;
  const char *name;
};

// Objects every Life explorer knows by name, in any phase and orientation.
const KnownObject kKnownObjects[] = {
    {"xs4_33", "Block"},
    {"xs6_696", "Beehive"},
    {"xs7_2596", "Loaf"},
    {"xs5_253", "Boat"},
    {"xs6_356", "Ship"},
    {"xs4_252", "Tub"},
    {"xs8_6996", "Pond"},
    {"xp2_7", "Blinker"},
    {"xp2_7e", "Toad"},
    {"xp2_318c", "Beacon"},
    {"xp3_co9nas0san9oczgoldlo0oldlogz1047210127401", "Pulsar"},
    {"xp15_4r4z4r4", "Pentadecathlon"},
    {"xq4_153", "Glider"},
    {"xq4_6frc", "Lightweight spaceship"},
    {"xq4_27dee6", "Middleweight spaceship"},
    {"xq4_27deee6", "Heavyweight spaceship"},
};

// Captions of the result's lines, by the names identify_lines gives them.
struct Caption {
  const char *line;
  const char *caption;
};
const Caption kCaptions[] = {
    {"kind", "Kind"},
    {"period", "Period"},
    {"mod", "Mod"},
    {"gain", "Cells gained a period"},
    {"displacement", "Displacement"},
    {"speed", "Speed"},
    {"heat", "Heat"},
    {"volatility", "Volatility"},
    {"population", "Population"},
    {"box", "Bounding box"},
    {"apgcode", "apgcode"},
};

// One identification, shared by the dialog and its worker. The worker writes result, then
// finished; the dialog reads result only once finished is true.
struct Job {
  IdentifyCells cells;
  LifeRule rule;
  std::atomic<bool> cancel{false};
  std::atomic<uint64_t> done{0};
  std::atomic<bool> finished{false};
  IdentifyResult result;
  std::thread thread;
};

struct DialogState {
  GtkWidget *dialog = nullptr;
  GtkWidget *body = nullptr;  // replaced by the result when it comes
  GtkWidget *progress = nullptr;
  GtkWidget *cancel = nullptr;
  std::shared_ptr<Job> job;
  guint poll = 0;
  const char *name = nullptr;
  bool selection = false;
};

DialogState *open_state = nullptr;

// "1 2 3.00" as the population's least, most and mean; "3 3" as the box.
std::string shown_value(const std::string &line, const std::string &value) {
  if (line == "population") {
    const size_t a = value.find(' '), b = value.find(' ', a + 1);
    return value.substr(0, a) + " to " + value.substr(a + 1, b - a - 1) + ", mean " +
           value.substr(b + 1);
  }
  if (line == "box")
    return value.substr(0, value.find(' ')) + " × " + value.substr(value.find(' ') + 1) + " cells";
  if (line == "displacement")
    return "(" + value.substr(0, value.find(' ')) + ", " + value.substr(value.find(' ') + 1) +
           ") a period";
  return value;
}

const char *caption_of(const std::string &line) {
  for (const Caption &c : kCaptions) {
    if (line == c.line) return c.caption;
  }
  return line.c_str();
}

void add_row(GtkWidget *grid, int row, const char *caption, const std::string &value,
             const char *name) {
  GtkWidget *key = label(caption, "muted");
  gtk_widget_set_valign(key, GTK_ALIGN_START);
  GtkWidget *text = label(value.c_str(), nullptr);
  gtk_label_set_selectable(GTK_LABEL(text), TRUE);
  if (value.size() > kValueChars) {
    // A large pattern's apgcode runs to thousands of letters: a few lines of it, and Copy for
    // the whole. The width is fixed so that the window's height does not follow a narrow one.
    gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(text), PANGO_WRAP_CHAR);
    gtk_label_set_width_chars(GTK_LABEL(text), kValueChars);
    gtk_label_set_max_width_chars(GTK_LABEL(text), kValueChars);
    gtk_label_set_ellipsize(GTK_LABEL(text), PANGO_ELLIPSIZE_END);
    gtk_label_set_lines(GTK_LABEL(text), kValueLines);
  }
  g_autofree char *widget_name = g_strdup_printf("identify-%s", name);
  gtk_widget_set_name(text, widget_name);
  gtk_grid_attach(GTK_GRID(grid), key, 0, row, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), text, 1, row, 1, 1);
}

// The phases to draw: every one of an oscillator or spaceship, up to kIdentifyThumbnails.
size_t thumbnail_count(const IdentifyResult &r) {
  if (r.kind != PatternKind::kOscillator && r.kind != PatternKind::kSpaceship) return 0;
  return std::min<size_t>(r.phases.size(), kIdentifyThumbnails);
}

// "draw" of the phase strip: each phase in a square of the canvas's colours, an oscillator's
// phases in place relative to each other, a spaceship's each in its own box.
gboolean draw_phases(GtkWidget *, cairo_t *cr, gpointer data) {
  const DialogState *state = static_cast<const DialogState *>(data);
  const IdentifyResult &r = state->job->result;
  const size_t count = thumbnail_count(r);
  const bool moving = r.kind == PatternKind::kSpaceship;
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  for (size_t i = 0; i < count; ++i) {
    const IdentifyPhase &phase = r.phases[i];
    for (const auto &[x, y] : phase.cells) {
      const int64_t px = x + (moving ? 0 : phase.x), py = y + (moving ? 0 : phase.y);
      x0 = std::min(x0, px), y0 = std::min(y0, py);
      x1 = std::max(x1, px), y1 = std::max(y1, py);
    }
  }
  if (x0 > x1) return FALSE;
  const double side = double(std::max(x1 - x0 + 1, y1 - y0 + 1));
  const double cell = std::min(double(kMaxThumbCell), (kThumbSide - 4) / side);
  for (size_t i = 0; i < count; ++i) {
    const IdentifyPhase &phase = r.phases[i];
    const double left = double(int(i) % kThumbsPerRow * (kThumbSide + kThumbGap));
    const double top = double(int(i) / kThumbsPerRow * (kThumbSide + kThumbGap));
    cairo_save(cr);
    color(cr, kBackground, 1);
    cairo_rectangle(cr, left, top, kThumbSide, kThumbSide);
    cairo_fill(cr);
    const double ox = left + (kThumbSide - cell * double(x1 - x0 + 1)) / 2;
    const double oy = top + (kThumbSide - cell * double(y1 - y0 + 1)) / 2;
    color(cr, kAccent, 1);
    for (const auto &[x, y] : phase.cells) {
      const int64_t px = x + (moving ? 0 : phase.x) - x0, py = y + (moving ? 0 : phase.y) - y0;
      cairo_rectangle(cr, ox + double(px) * cell, oy + double(py) * cell, std::max(cell, 1.0),
                      std::max(cell, 1.0));
    }
    cairo_fill(cr);
    cairo_restore(cr);
  }
  return FALSE;
}

// Replaces the progress with the result, and Cancel with Copy and Close.
void show_result(DialogState *state) {
  const IdentifyResult &r = state->job->result;
  gtk_widget_destroy(state->body);
  GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(state->dialog));
  state->body = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_box_pack_start(GTK_BOX(content), state->body, TRUE, TRUE, 0);
  if (r.status == IdentifyStatus::kOverBudget) {
    GtkWidget *message = label(r.message.c_str(), nullptr);
    gtk_widget_set_name(message, "identify-message");
    gtk_box_pack_start(GTK_BOX(state->body), message, FALSE, FALSE, 0);
  }
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 16);
  int row = 0;
  if (state->name) add_row(grid, row++, "Name", state->name, "name");
  for (const auto &[line, value] : identify_lines(r)) {
    add_row(grid, row++, caption_of(line), shown_value(line, value), line.c_str());
  }
  if (identify_periodic(r) && r.first > 0) {
    add_row(grid, row++, "Repeats from", "generation " + std::to_string(r.first) + " on", "first");
  }
  add_row(grid, row++, "Rule", identify_rule_code(state->job->rule), "rule");
  gtk_box_pack_start(GTK_BOX(state->body), grid, FALSE, FALSE, 0);
  if (const size_t count = thumbnail_count(r)) {
    GtkWidget *strip = gtk_drawing_area_new();
    gtk_widget_set_name(strip, "identify-phases");
    const int columns = int(std::min<size_t>(count, kThumbsPerRow));
    const int rows = int((count + kThumbsPerRow - 1) / kThumbsPerRow);
    gtk_widget_set_size_request(strip, columns * (kThumbSide + kThumbGap) - kThumbGap,
                                rows * (kThumbSide + kThumbGap) - kThumbGap);
    gtk_widget_set_halign(strip, GTK_ALIGN_START);
    g_signal_connect(strip, "draw", G_CALLBACK(draw_phases), state);
    g_autofree char *caption = g_strdup_printf(
        count < r.period ? "The first %zu of %" G_GUINT64_FORMAT " phases" : "Its %zu phases",
        count, r.period);
    gtk_box_pack_start(GTK_BOX(state->body), label(caption, "muted"), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(state->body), strip, FALSE, FALSE, 0);
  }
  gtk_widget_hide(state->cancel);
  gtk_dialog_add_button(GTK_DIALOG(state->dialog), "Copy", kIdentifyCopy);
  gtk_dialog_add_button(GTK_DIALOG(state->dialog), "Close", GTK_RESPONSE_CLOSE);
  gtk_dialog_set_default_response(GTK_DIALOG(state->dialog), GTK_RESPONSE_CLOSE);
  gtk_widget_show_all(state->body);
  // The dialog was placed for the progress bar: it takes its new size, centred where it was.
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(GTK_WINDOW(state->dialog), &x, &y);
  gtk_window_get_size(GTK_WINDOW(state->dialog), &width, &height);
  GtkRequisition natural;
  gtk_widget_get_preferred_size(state->dialog, nullptr, &natural);
  gtk_window_resize(GTK_WINDOW(state->dialog), natural.width, natural.height);
  gtk_window_move(GTK_WINDOW(state->dialog), x + (width - natural.width) / 2,
                  std::max(0, y + (height - natural.height) / 2));
}

gboolean poll_job(gpointer data) {
  DialogState *state = static_cast<DialogState *>(data);
  if (!state->job->finished.load(std::memory_order_acquire)) {
    const double fraction = double(state->job->done.load()) / double(kIdentifyLimit);
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(state->progress), std::min(fraction, 1.0));
    g_autofree char *text =
        g_strdup_printf("%s generations", format_count(state->job->done.load()).c_str());
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(state->progress), text);
    return G_SOURCE_CONTINUE;
  }
  state->poll = 0;
  state->job->thread.join();
  const IdentifyResult &r = state->job->result;
  if (r.status != IdentifyStatus::kCancelled) {
    state->name = identify_known_name(state->job->cells, r);
    show_result(state);
  }
  return G_SOURCE_REMOVE;
}

std::shared_ptr<Job> start_job(IdentifyCells cells, const LifeRule &rule) {
  auto job = std::make_shared<Job>();
  job->cells = std::move(cells);
  job->rule = rule;
  job->thread = std::thread([job] {
    IdentifyOptions options;
    options.cancel = &job->cancel;
    options.progress = [job](uint64_t done, uint64_t) { job->done.store(done); };
    job->result = life_identify(job->cells, job->rule, options);
    job->finished.store(true, std::memory_order_release);
  });
  return job;
}

bool selection_present() {
  return selected_count(app.e) > 0;
}

}  // namespace

const char *identify_known_name(const IdentifyCells &start, const IdentifyResult &result) {
  // A well-known object first: some built-ins ("Seed") are a phase of one.
  for (const KnownObject &known : kKnownObjects) {
    if (result.first == 0 && result.apgcode == known.apgcode) return known.name;
  }
  // No built-in has more cells than its rows can hold.
  if (start.empty() || start.size() > kMaxBuiltInCells) return nullptr;
  const std::string code = identify_canonical_wechsler({identify_normalised(start)});
  for (const PatternDef &pattern : patterns) {
    IdentifyCells cells;
    for (int y = 0; y < pattern.row_count; ++y) {
      for (int x = 0; pattern.row_strings[y][x]; ++x) {
        if (pattern.row_strings[y][x] == 'O') cells.emplace_back(x, y);
      }
    }
    if (!cells.empty() && identify_canonical_wechsler({identify_normalised(cells)}) == code) {
      return pattern.name;
    }
  }
  return nullptr;
}

std::string identify_summary(const IdentifyResult &result, const char *name, const LifeRule &rule) {
  std::string text = result.apgcode.empty() ? identify_kind_text(result) : result.apgcode;
  text += "\n";
  if (name) text += std::string("name ") + name + "\n";
  for (const auto &[line, value] : identify_lines(result))
    text += line + " " + value + "\n";
  return text + "rule " + identify_rule_code(rule) + "\n";
}

GtkWidget *identify_dialog_widget() {
  return open_state ? open_state->dialog : nullptr;
}

void identify_dialog() {
  pause_life();
  if (open_state) return;
  const bool selection = selection_present();
  if (!selection && life_population(&app.e) > kIdentifyMaxCells) {
    error_popup(kCanvasTooLarge);
    return;
  }
  IdentifyCells cells = life_identify_cells(&app.e, selection);
  if (cells.empty()) {
    error_popup(selection ? kEmptySelection : kEmptyCanvas);
    return;
  }
  if (cells.size() > kIdentifyMaxCells) {
    error_popup(kSelectionTooLarge);
    return;
  }

  DialogState state;
  state.selection = selection;
  state.job = start_job(std::move(cells), life_rule(&app.e));
  state.dialog = popup(kIdentifyTitle);
  GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(state.dialog));
  margin(content, 12);
  gtk_box_set_spacing(GTK_BOX(content), 8);
  state.body = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_box_pack_start(GTK_BOX(content), state.body, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(state.body),
                     label(selection ? "Running the selection by itself until it repeats…"
                                     : "Running the canvas by itself until it repeats…",
                           nullptr),
                     FALSE, FALSE, 0);
  state.progress = gtk_progress_bar_new();
  gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(state.progress), TRUE);
  gtk_widget_set_size_request(state.progress, kProgressWidth, -1);
  gtk_box_pack_start(GTK_BOX(state.body), state.progress, FALSE, FALSE, 0);
  state.cancel = gtk_dialog_add_button(GTK_DIALOG(state.dialog), "Cancel", GTK_RESPONSE_CANCEL);
  gtk_widget_show_all(state.dialog);
  open_state = &state;
  state.poll = g_timeout_add(kPollMs, poll_job, &state);

  while (gtk_dialog_run(GTK_DIALOG(state.dialog)) == kIdentifyCopy) {
    const std::string text = identify_summary(state.job->result, state.name, state.job->rule);
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), -1);
    set_status("Copied the identification to the clipboard.");
  }
  if (state.poll) {
    g_source_remove(state.poll);
    state.poll = 0;
  }
  const bool finished = state.job->finished.load(std::memory_order_acquire);
  if (!finished) state.job->cancel.store(true);
  if (state.job->thread.joinable()) state.job->thread.join();
  open_state = nullptr;
  gtk_widget_destroy(state.dialog);
  if (!app.widgets.main_window) return;
  if (!finished || state.job->result.status == IdentifyStatus::kCancelled) {
    set_status("Identify cancelled.");
    return;
  }
  const IdentifyResult &r = state.job->result;
  std::string text = "Identified " + std::string(selection ? "the selection" : "the canvas") +
                     ": " + (state.name ? std::string(state.name) + ", " : std::string()) +
                     identify_kind_text(r);
  if (r.period && r.kind != PatternKind::kNoPeriod) text += ", period " + std::to_string(r.period);
  set_status((text + ".").c_str());
}
