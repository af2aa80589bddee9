// Playback on one GLib timeout, and update, the status refresh every change ends with.
#include "playback.h"

#include <unistd.h>
#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <string>
#include <vector>

#include <climits>
#include <clocale>

#include "actions.h"
#include "advance.h"
#include "app.h"
#include "document.h"
#include "notes.h"
#include "persist.h"
#include "view.h"

static constexpr char kStartLabel[] = "▶  Start";
static constexpr char kStopLabel[] = "■  Stop";

TickCosts tick_costs;

guint timer_period(double speed) {
  if (!(speed > 0)) return kMinPeriodMs;  // also catches NaN
  double period = std::floor(1000.0 / speed);
  if (period < kMinPeriodMs) return kMinPeriodMs;
  if (period > G_MAXINT) return G_MAXINT;
  return static_cast<guint>(period);
}

// The Duration below which playback runs as fast as possible, and the part of each frame it
// spends stepping then, leaving the rest for the refresh, the drawing and input.
constexpr double kFastestDuration = 0.005;
constexpr gint64 kFastFrameUs = 8000;

static void install_timer() {
  app.playback.timer = g_timeout_add(timer_period(app.e.speed), tick, nullptr);
}

std::string group_digits(CellCount value, const char *separator, const char *grouping) {
  std::string digits = cell_count_text(value);
  if (!separator || !*separator || !grouping || !*grouping) return digits;
  std::string out;
  size_t end = digits.size();
  int size = 0;
  for (const char *g = grouping;; g += g[1] ? 1 : 0) {
    size = *g;
    if (size <= 0 || size == CHAR_MAX || size_t(size) >= end) break;
    out.insert(0, separator + digits.substr(end - size, size));
    end -= size;
  }
  return digits.substr(0, end) + out;
}

std::string format_count(CellCount value) {
  const lconv *numbers = std::localeconv();
  return group_digits(value, numbers->thousands_sep, numbers->grouping);
}

// The latest message of an operation, and an alert that is shown in its place while it lasts.
static std::string status_message;
static std::string status_alert;

static void show_status() {
  if (!app.widgets.status) return;
  gtk_label_set_text(GTK_LABEL(app.widgets.status),
                     status_alert.empty() ? status_message.c_str() : status_alert.c_str());
}

void set_status(const char *text) {
  status_message = text;
  show_status();
}

void set_status_alert(const char *text) {
  status_alert = text ? text : "";
  show_status();
}

void show_duration(double seconds) {
  if (!app.widgets.speed_label) return;
  g_autofree char *text = g_strdup_printf("Duration (seconds) · %.2f", seconds);
  gtk_label_set_text(GTK_LABEL(app.widgets.speed_label), text);
}

int64_t selected_count(const LifeEngine &e) {
  int64_t count = static_cast<int64_t>(e.far_selected.size());
  life_map_each(e.outside_selected, [&](const CellEntry &cell) { count += cell.cell_value != 0; });
  for (uint8_t mark : e.selected)
    count += mark;
  return count;
}

void show_selection_controls() {
  const bool any_selected = selected_count(app.e) > 0;
  set_command_enabled("unselect", any_selected);
  set_command_enabled("save-pattern", any_selected);
  show_where();
}

// Whether Back has an earlier generation to return to: the same search life_back makes.
static bool can_go_back(const LifeEngine &e) {
  if (e.generation == 0) return false;
  for (int32_t i = e.undo_count - 1; i >= 0; --i) {
    if (e.undo_stack[i].generation < e.generation) return true;
  }
  return false;
}

// Counts in words: runs of two or more as "2–5", the last joined by "or": "1, 3 or 5–8".
static std::string counts_in_words(uint16_t counts) {
  std::vector<std::string> runs;
  for (int n = 0; n <= kMaxNeighbours; ++n) {
    if (!((counts >> n) & 1)) continue;
    int last = n;
    while (last < kMaxNeighbours && ((counts >> (last + 1)) & 1))
      ++last;
    runs.push_back(last == n ? std::to_string(n) : std::to_string(n) + "–" + std::to_string(last));
    n = last;
  }
  std::string text;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (i) text += i + 1 == runs.size() ? " or " : ", ";
    text += runs[i];
  }
  return text;
}

// One half of a rule in words: whole counts, then counts at which only some arrangements do;
// unit follows the last count when it ends the sentence.
static std::string rule_half(const char *who, const char *verb, const char *never, const char *unit,
                             uint16_t whole, uint16_t some) {
  if (!whole && !some) return std::string(who) + " " + never + ".";
  std::string text = std::string(who) + " " + verb + " with ";
  if (whole) text += counts_in_words(whole) + (some ? "" : unit);
  if (whole && some) text += ", and ";
  if (some) text += "some arrangements of " + counts_in_words(some) + (whole ? "" : unit);
  return text + ".";
}

// The sidebar's rule: notation with the rule's name, then what it does in words. The counts
// alone keep their classic wording.
std::string rules_text(const LifeEngine &e) {
  const LifeRule rule = life_rule(&e);
  std::string text = "Rules\n\n" + life_rule_notation(rule);
  if (const char *name = life_rule_name(rule)) text += std::string(" (") + name + ")";
  text += "\n";
  if (e.birth_count != kNoClassicRule) {
    g_autofree char *words =
        g_strdup_printf("Dead cells are born with %d neighbors.\nLive cells survive with %d–%d.\n",
                        e.birth_count, e.survival_min, e.survival_max);
    return text + words + "Everything else fades.";
  }
  // Counts at which any arrangement is born or survives; those not whole are "some".
  uint16_t any_birth = 0, any_survival = 0;
  const RuleTable table = life_rule_table(rule);
  for (uint32_t n = 0; n < kNeighbourhoods; ++n) {
    if (!table.next(n)) continue;
    const int count = std::popcount(n & ~kCentreBit);
    (n & kCentreBit ? any_survival : any_birth) |= uint16_t(1u << count);
  }
  text += rule_half("Dead cells", "are born", "are never born", " neighbors", rule.birth,
                    any_birth & uint16_t(~rule.birth)) +
          "\n";
  text += rule_half("Live cells", "survive", "never survive", "", rule.survival,
                    any_survival & uint16_t(~rule.survival)) +
          "\n";
  return text + "Everything else fades.";
}

static constexpr char kChangedMark[] = "• ";

std::string window_title(const char *name, bool changed) {
  return std::string(changed ? kChangedMark : "") + name + " — Tessaloom";
}

// A running canvas counts as changed without the unsaved-changes test, since every tick moves it
// on and the test would cost each tick a look at the whole canvas. While the test cannot be
// told yet (just after start), the title keeps its mark as it is until it can.
static void refresh_title() {
  if (!app.widgets.main_window) return;
  const char *shown = gtk_window_get_title(GTK_WINDOW(app.widgets.main_window));
  const bool changed = app.playback.running ||
                       dirty_now().value_or(g_str_has_prefix(shown ? shown : "", kChangedMark));
  const std::string title = window_title(app.e.name, changed);
  if (g_strcmp0(shown, title.c_str()) != 0) {
    gtk_window_set_title(GTK_WINDOW(app.widgets.main_window), title.c_str());
  }
}

// A coordinate in the locale's digits, with its sign.
static std::string format_coordinate(int64_t value) {
  return value < 0 ? "-" + format_count(uint64_t{0} - uint64_t(value))
                   : format_count(uint64_t(value));
}

void show_where() {
  if (!app.widgets.where) return;
  std::string text =
      format_coordinate(app.view.hover_x) + ", " + format_coordinate(app.view.hover_y);
  int64_t count = 0;
  CellBounds box{};
  if (life_selection_bounds(&app.e, &count, &box)) {
    // A side of the 64-bit plane is 2^64 cells: one more than 64 bits hold.
    const CellCount width = CellCount(uint64_t(box.max_x) - uint64_t(box.min_x)) + 1;
    const CellCount height = CellCount(uint64_t(box.max_y) - uint64_t(box.min_y)) + 1;
    text += "   ·   " + format_count(width) + " × " + format_count(height) + ", " +
            format_count(CellCount(count)) + (count == 1 ? " cell" : " cells");
  }
  if (text != gtk_label_get_text(GTK_LABEL(app.widgets.where)))
    gtk_label_set_text(GTK_LABEL(app.widgets.where), text.c_str());
}

void show_command_states() {
  const LifeEngine &e = app.e;
  set_command_enabled("undo", e.undo_count > 0);
  set_command_enabled("redo", e.redo_count > 0);
  set_command_enabled("back", can_go_back(e));
  set_command_enabled("restart", !e.generation_zero.grid.empty());
  show_selection_controls();
}

void update() {
  if (!app.widgets.title) return;
  const LifeEngine &e = app.e;
  gtk_label_set_text(GTK_LABEL(app.widgets.title), e.name);
  show_notes();
  refresh_title();

  g_autofree char *canvas_text =
      e.borders ? g_strdup_printf("%d × %d", e.cols, e.rows) : g_strdup("Infinite");
  const char *state = jump_busy() ? "Jumping" : app.playback.running ? "Running" : "Paused";
  g_autofree char *info =
      g_strdup_printf("GENERATION  %s      Live cells  %s      Canvas: %s  ·  %s",
                      format_count(e.generation).c_str(),
                      format_count(life_exact_population(&e)).c_str(), canvas_text, state);
  gtk_label_set_text(GTK_LABEL(app.widgets.info), info);
  // Setting a button's label rebuilds its child even when the text stays; playback refreshes
  // many times a second.
  const char *play_label = app.playback.running || jump_busy() ? kStopLabel : kStartLabel;
  if (g_strcmp0(gtk_button_get_label(GTK_BUTTON(app.widgets.play)), play_label) != 0) {
    gtk_button_set_label(GTK_BUTTON(app.widgets.play), play_label);
  }

  show_command_states();
  gtk_widget_set_sensitive(app.widgets.wrap_check, e.borders != 0);

  if (app.widgets.rules_label) {
    const std::string rules = rules_text(e);
    if (g_strcmp0(gtk_label_get_text(GTK_LABEL(app.widgets.rules_label)), rules.c_str()) != 0) {
      gtk_label_set_text(GTK_LABEL(app.widgets.rules_label), rules.c_str());
    }
  }
  if (app.widgets.canvas) gtk_widget_queue_draw(app.widgets.canvas);
  if (app.widgets.graph) gtk_widget_queue_draw(app.widgets.graph);
}

static uint64_t budget_override = 0;

// A live cell costs at most a tile of its own (512 bytes) in the canvas, and as much again in
// each of the history entries and the step's working plane that hold a different copy of it;
// playback may take a quarter of the machine's memory at that rate.
static constexpr uint64_t kBytesPerLiveCell = 4096;
static constexpr uint64_t kMinGrowthBudget = 100'000;

uint64_t growth_budget() {
  if (budget_override) return budget_override;
  static const uint64_t derived = [] {
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    const uint64_t memory = pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) : 0;
    return std::max(kMinGrowthBudget, memory / 4 / kBytesPerLiveCell);
  }();
  return derived;
}

void set_growth_budget(uint64_t cells) {
  budget_override = cells;
}

char *thousands(uint64_t value) {
  std::string digits = std::to_string(value);
  for (size_t at = digits.size(); at > 3; at -= 3)
    digits.insert(at - 3, ",");
  return g_strdup(digits.c_str());
}

void toggle_life() {
  if (app.playback.running || advance_busy()) {
    pause_life();
    return;
  }
  app.playback.running = 1;
  set_status("Running.");
  install_timer();
  update();
}

void pause_life() {
  const bool was_running = app.playback.running;
  const bool was_jumping = jump_busy();
  advance_cancel();
  if (app.playback.timer) {
    g_source_remove(app.playback.timer);
    app.playback.timer = 0;
  }
  app.playback.running = 0;
  if (was_running) {
    set_status(app.e.equilibrium ? "Paused · Equilibrium reached" : "Paused.");
    persist();
  }
  if (was_jumping) set_status("Jump cancelled.");
  // Stopped already, nothing changed that a save could miss: every change saves itself.
  update();
}

gboolean tick(gpointer) {
  TickCosts &costs = tick_costs;
  const gint64 start = g_get_monotonic_time();
  if (costs.ticks == 0)
    costs.first_start_us = start;
  else
    costs.longest_gap_us = std::max(costs.longest_gap_us, start - costs.last_start_us);
  costs.last_start_us = start;
  ++costs.ticks;

  const uint64_t generations = step_generations();
  if (generations == 0) return G_SOURCE_REMOVE;  // at the last generation: paused already
  if (generations > 1) {
    // A quick advance runs here; a slow one on a worker, whose result comes back through its
    // own refresh and save.
    if (advance_busy()) return TRUE;
    if (advance_here(generations, AdvanceKind::kTick)) {
      return app.playback.running ? TRUE : G_SOURCE_REMOVE;  // a failed advance paused playback
    }
    advance_start(generations, AdvanceKind::kTick);
    return TRUE;
  }
  AdvanceResult result = life_step(&app.e);
  // As fast as possible: more generations while the frame has time left, one refresh for all.
  while (app.e.speed == kAsFastAsPossible && result.done() &&
         g_get_monotonic_time() - start < kFastFrameUs &&
         life_within_generation_bound(app.e.generation, 1))
    result = life_step(&app.e);
  const gint64 stepped = g_get_monotonic_time();
  if (!result.done()) {
    // A held plane that outgrew the budget or the plane: the next tick would fail the same way.
    pause_life();
    set_status(result.message.c_str());
    return G_SOURCE_REMOVE;
  }
  if (uint64_t(life_population(&app.e)) > growth_budget()) {
    pause_life();
    g_autofree char *count = thousands(growth_budget());
    g_autofree char *text = g_strdup_printf(kMessageGrewTooLargeFormat, count);
    set_status(text);
    return G_SOURCE_REMOVE;  // pause_life removed this source already
  }
  // The save first: it clears a message that lasted only until the canvas changed.
  persist();
  const gint64 saved = g_get_monotonic_time();
  set_status(app.e.equilibrium ? "Equilibrium reached" : "Running.");
  keep_pattern_in_view();
  update();
  const gint64 refreshed = g_get_monotonic_time();
  costs.step_us += stepped - start;
  costs.persist_us += saved - stepped;
  costs.update_us += refreshed - saved;
  return TRUE;
}

void speed_change(GtkRange *range, gpointer) {
  const double seconds = gtk_range_get_value(range);
  // At 0 each tick of the fastest period steps for as much of the frame as it can spare.
  app.e.speed = seconds < kFastestDuration ? kAsFastAsPossible : 1.0 / seconds;
  show_duration(1.0 / app.e.speed);
  if (app.playback.running) {
    if (app.playback.timer) g_source_remove(app.playback.timer);
    install_timer();
  }
}

void toggle_wrap(GtkToggleButton *button, gpointer) {
  app.e.wrap = gtk_toggle_button_get_active(button) ? 1 : 0;
  persist();
}
