// Advances of many generations: one at a time on a worker thread, on a board detached from the
// engine, so that the window keeps drawing, panning and zooming meanwhile; the result is taken
// into the engine on the main thread as one undo entry.
#include "advance.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app.h"
#include "background_save.h"
#include "canvas_store.h"
#include "hashlife.h"
#include "persist.h"
#include "playback.h"
#include "view.h"
#include "window.h"

namespace {

constexpr int kPlainStepShift = 9;               // "Step 512"; larger steps as powers of two
constexpr gint64 kProgressDelayUs = 500 * 1000;  // an advance shows its progress after this
constexpr guint kProgressPeriodMs = 100;
constexpr int kStepScaleWidth = 120;
constexpr int kProgressBarWidth = 220;
// An advance this quick on the main thread may run there again: a tick's budget at 60 a second
// still leaves room for the save, the refresh and the frame.
constexpr gint64 kQuickHereUs = 6 * 1000;
// A worker's advance this quick, from a store of its own without the canvas's memoised results,
// suggests that the canvas's store, which then holds them, does it quicker still on the main
// thread; that one try blocks the window for at most about this long.
constexpr gint64 kQuickWorkerUs = 40 * 1000;

struct Job {
  std::unique_ptr<LifeEngine> board;
  uint64_t generations = 0;
  AdvanceKind kind = AdvanceKind::kStep;
  std::atomic<bool> cancel{false};
  std::atomic<bool> finished{false};
  std::atomic<uint64_t> done{0};
  AdvanceResult result;  // written by the worker before `finished`
  // The canvas the board was detached from: the result belongs to it alone.
  StoreStamp cells;  // a held plane by identity; a weak one pins none of its nodes
  uint64_t generation = 0;
  int32_t cols = 0, rows = 0, borders = 0;
  gint64 started_us = 0;
  gint64 worked_us = 0;        // the advance's own time on the worker, written before `finished`
  uint64_t budget = 0;         // the canvas's one budget
  uint64_t memory_budget = 0;  // the share of it the worker may take
  std::thread thread;
};

}  // namespace

AdoptCosts adopt_costs;

namespace {

// The advance whose result is wanted, and every worker not yet joined (the wanted one among
// them, and cancelled ones still finishing).
std::shared_ptr<Job> current;
std::vector<std::shared_ptr<Job>> workers;
guint progress_source = 0;
uint64_t memory_budget = 0;

// How long the latest advance took, and where: it decides where the next one of as many
// generations runs.
struct Pace {
  uint64_t generations = 0;
  gint64 us = 0;
  bool here = false;  // on the main thread
};
Pace last_pace;

bool quick_here(uint64_t generations) {
  if (last_pace.generations != generations) return false;
  return last_pace.us <= (last_pace.here ? kQuickHereUs : kQuickWorkerUs);
}

GtkWidget *step_label = nullptr;
GtkWidget *step_scale = nullptr;
GtkWidget *step_base_field = nullptr;  // the base of the step, beside its exponent
GtkWidget *progress_box = nullptr;
// Holds the progress row or an empty page of the same height, so that showing the progress
// moves no other row of the window.
GtkWidget *progress_stack = nullptr;
constexpr char kIdlePage[] = "idle";
constexpr char kBusyPage[] = "busy";
GtkWidget *progress_bar = nullptr;
GtkWidget *progress_text = nullptr;

void forget_widget(GtkWidget **widget) {
  g_object_add_weak_pointer(G_OBJECT(*widget), reinterpret_cast<gpointer *>(widget));
}

void show_step() {
  if (!step_label) return;
  g_autofree char *text = step_text(app.playback.step_shift);
  gtk_label_set_text(GTK_LABEL(step_label), text);
}

void step_scale_changed(GtkRange *range, gpointer) {
  app.playback.step_shift = std::clamp(static_cast<int>(gtk_range_get_value(range)), 0,
                                       max_step_shift(app.playback.step_base));
  show_step();
}

void step_base_changed(GtkSpinButton *field, gpointer) {
  set_step_base(gtk_spin_button_get_value_as_int(field));
  save_preferences();
}

void hide_progress() {
  if (progress_source) {
    g_source_remove(progress_source);
    progress_source = 0;
  }
  if (progress_stack) gtk_stack_set_visible_child_name(GTK_STACK(progress_stack), kIdlePage);
}

gboolean show_progress(gpointer) {
  if (!current) {
    progress_source = 0;
    return G_SOURCE_REMOVE;
  }
  if (g_get_monotonic_time() - current->started_us < kProgressDelayUs) return G_SOURCE_CONTINUE;
  if (progress_bar) {
    const uint64_t done = std::min(current->done.load(), current->generations);
    gtk_progress_bar_set_fraction(
        GTK_PROGRESS_BAR(progress_bar),
        static_cast<double>(done) /
            static_cast<double>(std::max<uint64_t>(current->generations, 1)));
    const std::string target = format_count(current->generation + current->generations);
    g_autofree char *text = g_strdup_printf(
        "Generation %s of %s", format_count(current->generation + done).c_str(), target.c_str());
    if (progress_text) gtk_label_set_text(GTK_LABEL(progress_text), text);
  }
  if (progress_stack) gtk_stack_set_visible_child_name(GTK_STACK(progress_stack), kBusyPage);
  return G_SOURCE_CONTINUE;
}

bool same_canvas(const Job &job) {
  const LifeEngine &e = app.e;
  return store_stamp(store_cells(&e)) == job.cells && e.generation == job.generation &&
         e.cols == job.cols && e.rows == job.rows && e.borders == job.borders;
}

// An advance has been taken into the canvas: the save, its message and the refresh. The save
// comes first, since it clears a message that lasted only until the canvas changed.
void show_advanced(AdvanceKind kind) {
  const gint64 start = g_get_monotonic_time();
  keep_pattern_in_view();
  persist();
  const gint64 saved = g_get_monotonic_time();
  switch (kind) {
    case AdvanceKind::kTick:
      ++tick_costs.advances;
      tick_costs.last_advance_us = g_get_monotonic_time();
      set_status(app.e.equilibrium ? "Equilibrium reached" : "Running.");
      break;
    case AdvanceKind::kJump: {
      g_autofree char *text =
          g_strdup_printf("Jumped to generation %s.", format_count(app.e.generation).c_str());
      set_status(text);
      break;
    }
    case AdvanceKind::kStep:
      break;  // like a single step, it leaves the message as it was
  }
  update();
  if (kind == AdvanceKind::kTick) {
    tick_costs.persist_us += saved - start;
    tick_costs.update_us += g_get_monotonic_time() - saved;
  }
}

// The wanted advance has ended: its board becomes the canvas, or its message is shown.
void finish(const std::shared_ptr<Job> &job) {
  current.reset();
  hide_progress();
  const AdvanceResult &result = job->result;
  if (result.status == AdvanceStatus::kCancelled) {
    update();
    return;
  }
  if (!result.done()) {
    pause_life();  // playback stops too: the next step would fail the same way
    set_status(result.message.c_str());
    return;
  }
  if (!same_canvas(*job)) {
    update();
    return;
  }
  last_pace = {job->generations, job->worked_us, false};
  const gint64 start = g_get_monotonic_time();
  const std::string note = life_adopt(&app.e, job->board.get());
  const gint64 adopted = g_get_monotonic_time();
  show_advanced(job->kind);
  if (!note.empty()) set_status(note.c_str());
  adopt_costs = {adopted - start, g_get_monotonic_time() - adopted,
                 app.e.hashlife ? app.e.hashlife->nodes() : 0};
}

// Idle callback posted by each worker as it ends: joins the workers that are done and takes
// the wanted one's result.
gboolean collect_workers(gpointer) {
  std::shared_ptr<Job> wanted;
  for (auto it = workers.begin(); it != workers.end();) {
    if (!(*it)->finished.load(std::memory_order_acquire)) {
      ++it;
      continue;
    }
    (*it)->thread.join();
    if (*it == current) wanted = *it;
    it = workers.erase(it);
  }
  if (wanted) finish(wanted);
  return G_SOURCE_REMOVE;
}

void run_job(Job *job) {
  AdvanceControl control;
  control.cancel = &job->cancel;
  control.memory_budget = job->memory_budget;
  control.progress = [job](uint64_t done, uint64_t) {
    job->done.store(done, std::memory_order_relaxed);
  };
  const gint64 start = g_get_monotonic_time();
  job->result = life_advance_board(job->board.get(), job->generations, control);
  job->worked_us = g_get_monotonic_time() - start;
  // Whatever the advance made is freed here, not on the main thread: a result ready to adopt
  // keeps only its nodes' list, a failed one nothing.
  if (job->result.done()) {
    life_ready_to_adopt(job->board.get());
  } else {
    job->board.reset();
    // The worker had what the canvas left of the budget; the message names the whole.
    if (job->result.status == AdvanceStatus::kOverBudget) {
      job->result.message = life_budget_message(job->budget);
    }
  }
  job->finished.store(true, std::memory_order_release);
  g_idle_add(collect_workers, nullptr);
}

// "clicked" of the progress area's Cancel: stops the advance as Stop does.
void cancel_clicked(GtkButton *, gpointer) {
  pause_life();
}

// The digits of `text` with group separators between them dropped; empty when anything else
// is in it.
std::string digits_of(const char *text) {
  std::string digits;
  const char *p = text;
  while (*p == ' ')
    ++p;
  const char *end = p + std::strlen(p);
  while (end > p && end[-1] == ' ')
    --end;
  for (; p < end; ++p) {
    if (*p >= '0' && *p <= '9') {
      digits += *p;
    } else if ((*p == ',' || *p == '_' || *p == ' ') && !digits.empty() && p + 1 < end &&
               p[1] >= '0' && p[1] <= '9') {
      continue;  // a separator between two digits
    } else {
      return {};
    }
  }
  return digits;
}

}  // namespace

// base^shift, for exponents within max_step_shift.
static uint64_t step_power(int base, int shift) {
  uint64_t value = 1;
  for (int i = 0; i < shift; ++i)
    value *= uint64_t(base);
  return value;
}

int max_step_shift(int base) {
  base = std::clamp(base, kMinStepBase, kMaxStepBase);
  int shift = 0;
  while (step_power(base, shift + 1) <= (uint64_t{1} << kMaxStepShift))
    ++shift;
  return shift;
}

char *step_text(int shift) {
  const int base = std::clamp(app.playback.step_base, kMinStepBase, kMaxStepBase);
  shift = std::clamp(shift, 0, max_step_shift(base));
  // Written out while it is no longer than "Step 512".
  const uint64_t value = step_power(base, shift);
  if (value <= (uint64_t{1} << kPlainStepShift))
    return g_strdup_printf("Step %" G_GUINT64_FORMAT, value);
  return g_strdup_printf("Step %d^%d", base, shift);
}

void set_step_base(int base) {
  base = std::clamp(base, kMinStepBase, kMaxStepBase);
  if (step_base_field &&
      gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(step_base_field)) != base) {
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(step_base_field), base);  // its handler comes back
    return;
  }
  app.playback.step_base = base;
  const int shift = std::clamp(app.playback.step_shift, 0, max_step_shift(base));
  if (step_scale) gtk_range_set_range(GTK_RANGE(step_scale), 0, max_step_shift(base));
  set_step_shift(shift);
  show_step();
}

void set_step_shift(int shift) {
  shift = std::clamp(shift, 0, max_step_shift(app.playback.step_base));
  if (step_scale) {
    gtk_range_set_value(GTK_RANGE(step_scale), shift);  // its handler stores and shows it
  } else {
    app.playback.step_shift = shift;
  }
}

GtkWidget *build_step_control() {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  step_label = label("", "muted");
  forget_widget(&step_label);
  step_scale = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0,
                                        max_step_shift(app.playback.step_base), 1);
  forget_widget(&step_scale);
  gtk_scale_set_draw_value(GTK_SCALE(step_scale), FALSE);
  gtk_range_set_round_digits(GTK_RANGE(step_scale), 0);
  gtk_widget_set_size_request(step_scale, kStepScaleWidth, -1);
  gtk_widget_set_tooltip_text(
      step_scale, "Generations each tick and each Step: [ and ] lower and raise the exponent");
  gtk_range_set_value(GTK_RANGE(step_scale), app.playback.step_shift);
  g_signal_connect(step_scale, "value-changed", G_CALLBACK(step_scale_changed), nullptr);
  show_step();
  gtk_box_pack_start(GTK_BOX(box), step_label, FALSE, FALSE, 0);
  // The scale sets the exponent, the field beside it the base: base^exponent generations.
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(row), step_scale, FALSE, FALSE, 0);
  step_base_field = gtk_spin_button_new_with_range(kMinStepBase, kMaxStepBase, 1);
  forget_widget(&step_base_field);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(step_base_field), app.playback.step_base);
  gtk_widget_set_tooltip_text(step_base_field, "Step base: each step is base^exponent generations");
  atk_object_set_name(gtk_widget_get_accessible(step_base_field), "Step base");
  g_signal_connect(step_base_field, "value-changed", G_CALLBACK(step_base_changed), nullptr);
  gtk_box_pack_start(GTK_BOX(row), step_base_field, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
  return box;
}

GtkWidget *build_progress_area() {
  progress_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  forget_widget(&progress_box);
  progress_text = label("", "muted");
  forget_widget(&progress_text);
  gtk_box_pack_start(GTK_BOX(progress_box), progress_text, FALSE, FALSE, 0);
  progress_bar = gtk_progress_bar_new();
  forget_widget(&progress_bar);
  gtk_widget_set_size_request(progress_bar, kProgressBarWidth, -1);
  gtk_widget_set_valign(progress_bar, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(progress_box), progress_bar, FALSE, FALSE, 0);
  GtkWidget *cancel = gtk_button_new_with_label("Cancel");
  g_signal_connect(cancel, "clicked", G_CALLBACK(cancel_clicked), nullptr);
  gtk_box_pack_start(GTK_BOX(progress_box), cancel, FALSE, FALSE, 0);
  progress_stack = gtk_stack_new();
  forget_widget(&progress_stack);
  gtk_stack_set_vhomogeneous(GTK_STACK(progress_stack), TRUE);
  gtk_stack_set_hhomogeneous(GTK_STACK(progress_stack), FALSE);
  gtk_stack_add_named(GTK_STACK(progress_stack), gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0),
                      kIdlePage);
  gtk_stack_add_named(GTK_STACK(progress_stack), progress_box, kBusyPage);
  gtk_widget_show_all(progress_stack);
  gtk_stack_set_visible_child_name(GTK_STACK(progress_stack), kIdlePage);
  return progress_stack;
}

uint64_t step_generations() {
  const int base = std::clamp(app.playback.step_base, kMinStepBase, kMaxStepBase);
  const uint64_t step =
      step_power(base, std::clamp(app.playback.step_shift, 0, max_step_shift(base)));
  if (life_within_generation_bound(app.e.generation, step)) return step;
  pause_life();
  set_status_until_change(kMessageGenerationBound);
  return 0;
}

bool advance_start(uint64_t generations, AdvanceKind kind) {
  if (current || generations == 0) return false;
  const LifeEngine &e = app.e;
  auto job = std::make_shared<Job>();
  job->generations = generations;
  job->kind = kind;
  job->cells = store_stamp(store_cells(&e));
  job->generation = e.generation;
  job->cols = e.cols;
  job->rows = e.rows;
  job->borders = e.borders;
  job->started_us = g_get_monotonic_time();
  // One budget for the canvas, its history, the writer's copy and the worker's store.
  std::string note;
  job->budget = advance_budget();
  job->memory_budget = life_worker_budget(&app.e, job->budget, writer_copy_bytes(), &note);
  if (!note.empty()) set_status(note.c_str());
  job->board = life_detach(&e);
  job->thread = std::thread(run_job, job.get());
  current = job;
  workers.push_back(std::move(job));
  if (!progress_source) progress_source = g_timeout_add(kProgressPeriodMs, show_progress, nullptr);
  return true;
}

bool advance_here(uint64_t generations, AdvanceKind kind) {
  if (current || generations == 0 || !quick_here(generations)) return false;
  AdvanceControl control;
  control.memory_budget = memory_budget;
  const gint64 start = g_get_monotonic_time();
  const AdvanceResult result = life_advance(&app.e, generations, control);
  last_pace = {generations, g_get_monotonic_time() - start, true};
  if (kind == AdvanceKind::kTick) tick_costs.step_us += last_pace.us;
  if (!result.done()) {
    pause_life();  // as from a worker: the next step would fail the same way
    set_status(result.message.c_str());
    return true;
  }
  show_advanced(kind);
  if (!result.message.empty()) set_status(result.message.c_str());
  return true;
}

bool advance_busy() {
  return current != nullptr;
}

bool jump_busy() {
  return current && current->kind == AdvanceKind::kJump;
}

void advance_cancel() {
  if (!current) return;
  current->cancel.store(true);
  current.reset();
  hide_progress();
}

void set_advance_budget(uint64_t bytes) {
  memory_budget = bytes;
}

uint64_t advance_budget() {
  return memory_budget ? memory_budget : life_default_memory_budget();
}

void advance_shutdown() {
  advance_cancel();
  for (const std::shared_ptr<Job> &job : workers) {
    job->cancel.store(true);
    job->thread.join();
  }
  workers.clear();
}

bool parse_generation(const char *text, uint64_t current_generation, uint64_t *target) {
  if (!text) return false;
  const std::string digits = digits_of(text);
  if (digits.empty() || digits.size() > 19) return false;  // 2^63 − 1 has 19 digits
  const uint64_t value = std::stoull(digits);
  if (value > kMaxGeneration || value <= current_generation) return false;
  *target = value;
  return true;
}

void jump_dialog() {
  pause_life();
  GtkWidget *dialog = popup(kJumpTitle);
  GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_box_set_spacing(GTK_BOX(content), 4);
  GtkWidget *field = entry(content, "Generation", "");
  gtk_entry_set_activates_default(GTK_ENTRY(field), TRUE);
  g_autofree char *hint_text =
      g_strdup_printf("The canvas is at generation %s.", format_count(app.e.generation).c_str());
  GtkWidget *hint = label(hint_text, "muted");
  gtk_widget_set_margin_top(hint, 6);
  gtk_widget_set_margin_bottom(hint, 12);
  gtk_box_pack_start(GTK_BOX(content), hint, FALSE, FALSE, 0);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Jump", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_widget_show_all(dialog);

  uint64_t target = 0;
  bool accepted = false;
  while (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (parse_generation(gtk_entry_get_text(GTK_ENTRY(field)), app.e.generation, &target)) {
      accepted = true;
      break;
    }
    error_popup(kJumpError);
  }
  gtk_widget_destroy(dialog);
  // The dialog's nested loop may have run anything; the window may even be gone.
  if (!accepted || !app.widgets.main_window) return;
  pause_life();
  if (target <= app.e.generation) return;
  if (advance_start(target - app.e.generation, AdvanceKind::kJump)) {
    g_autofree char *text =
        g_strdup_printf("Jumping to generation %s…", format_count(target).c_str());
    set_status(text);
  }
  update();
}
