// Playback of the real window on the largest canvases: generations per second achieved against
// requested, the longest gap between two ticks, where a tick's time goes (step, recovery save,
// status refresh, drawing) and how long pointer input and a click on Stop wait. Needs an X
// display (run it under xvfb-run); pointer input comes through the X server from a second
// connection, so it queues behind the window's work as a user's would. With --start FILE it
// times one start-up instead: FILE as the recovery copy and as the session's saved baseline.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "advance.h"
#include "app.h"
#include "canvas_dialogs.h"
#include "commands.h"
#include "file_job.h"
#include "local_storage.h"
#include "names.h"
#include "pattern_formats.h"
#include "patterns.h"
#include "persist.h"
#include "playback.h"
#include "view.h"
#include "window.h"

namespace {

enum class Workload { kChartHalf, kChartFull, kInfinite, kGun, kBreeder };

struct WorkloadDef {
  Workload which;
  const char *name;
  const char *description;
};

const WorkloadDef kWorkloads[] = {
    {Workload::kChartHalf, "W1", "512 x 512 wrapped chart, 50 % alive"},
    {Workload::kChartFull, "W2", "512 x 512 wrapped chart, 100 % alive (dies out)"},
    {Workload::kInfinite, "W3", "infinite canvas, 100,000 cells over 2,000 x 2,000"},
    {Workload::kGun, "W4", "default canvas, Gosper gun after 5,000 generations"},
    {Workload::kBreeder, "W5", "breeder.lif from Golly's collection, step 2^10"},
};

constexpr int kBreederStepShift = 10;
std::string breeder_path = "/usr/share/golly/Patterns/Life/Breeders/breeder.lif";

// The pattern file as a new canvas; false with a message when it cannot be read.
bool load_file(LifeEngine *e, const std::string &path) {
  g_autofree char *text = nullptr;
  gsize length = 0;
  g_autoptr(GError) error = nullptr;
  Pattern pattern;
  if (!g_file_get_contents(path.c_str(), &text, &length, &error) ||
      !pattern_read(std::string_view(text, length), &pattern, &error) ||
      !life_load_pattern(e, pattern, "pattern", &error)) {
    std::fprintf(stderr, "window_bench: %s: %s\n", path.c_str(), error ? error->message : "?");
    return false;
  }
  return true;
}

constexpr int kGunGenerations = 5000;
constexpr int kInfiniteCells = 100'000;
constexpr int kInfiniteSpan = 2000;

// One main-loop iteration without blocking; a short sleep when nothing was ready.
void iterate() {
  if (!gtk_main_iteration_do(FALSE)) g_usleep(200);
}

void pump() {
  while (gtk_events_pending())
    gtk_main_iteration_do(FALSE);
}

void run_for(gint64 microseconds) {
  const gint64 end = g_get_monotonic_time() + microseconds;
  while (g_get_monotonic_time() < end)
    iterate();
}

void build_workload(Workload which) {
  LifeEngine *e = &app.e;
  life_destroy(e);
  life_init(e);
  std::mt19937 rng(7);
  switch (which) {
    case Workload::kChartHalf:
    case Workload::kChartFull: {
      life_borders(e, 1, kMaxChartSide, kMaxChartSide);
      e->wrap = 1;
      for (int32_t y = 0; y < kMaxChartSide; ++y) {
        for (int32_t x = 0; x < kMaxChartSide; ++x) {
          life_set(e, x, y, which == Workload::kChartFull || (rng() & 1));
        }
      }
      life_remember(e);
      break;
    }
    case Workload::kInfinite: {
      std::uniform_int_distribution<int32_t> coordinate(-kInfiniteSpan / 2, kInfiniteSpan / 2 - 1);
      while (life_population(e) < kInfiniteCells)
        life_set(e, coordinate(rng), coordinate(rng), 1);
      life_remember(e);
      break;
    }
    case Workload::kBreeder:
      if (!load_file(e, breeder_path)) std::exit(1);
      break;
    case Workload::kGun: {
      const PatternDef *gun = nullptr;
      for (const PatternDef &p : patterns) {
        if (std::strcmp(p.name, "Gosper gun") == 0) gun = &p;
      }
      if (!gun) std::abort();
      life_stamp(e, gun->row_strings, gun->row_count, e->cols / 2, e->rows / 2, true);
      life_remember(e);
      for (int i = 0; i < kGunGenerations; ++i)
        life_step(e);
      break;
    }
  }
}

// ---- Frame clock and drawing times ------------------------------------------------------

struct FrameCosts {
  uint64_t frames = 0;
  gint64 layout_us = 0;
  gint64 paint_us = 0;
  gint64 canvas_us = 0;
  gint64 longest_frame_us = 0;
  gint64 phase_start = 0;
  gint64 layout_end = 0;
  gint64 canvas_start = 0;
  gint64 graph_us = 0;
  gint64 graph_start = 0;
};
FrameCosts frame_costs;

// Moments seen by the hooks: the canvas drawn after a release, a dialog shown.
struct Waits {
  gint64 release_sent = 0;  // 0: no click awaits its repaint
  gint64 release_handled = 0;
  gint64 repainted = 0;
  gint64 dialog_shown = 0;
};
Waits waits;

void on_before_paint(GdkFrameClock *, gpointer) {
  frame_costs.phase_start = g_get_monotonic_time();
}
void on_layout(GdkFrameClock *, gpointer) {
  frame_costs.layout_end = g_get_monotonic_time();
}
void on_after_paint(GdkFrameClock *, gpointer) {
  FrameCosts &f = frame_costs;
  if (!f.phase_start) return;
  const gint64 now = g_get_monotonic_time();
  const gint64 layout_end = f.layout_end >= f.phase_start ? f.layout_end : f.phase_start;
  f.layout_us += layout_end - f.phase_start;
  f.paint_us += now - layout_end;
  f.longest_frame_us = std::max(f.longest_frame_us, now - f.phase_start);
  ++f.frames;
  f.phase_start = 0;
}

// The canvas's "draw" emission starts before draw_board runs and ends after it.
gboolean canvas_draw_starts(GSignalInvocationHint *, guint, const GValue *values, gpointer) {
  if (g_value_get_object(&values[0]) == app.widgets.canvas)
    frame_costs.canvas_start = g_get_monotonic_time();
  if (g_value_get_object(&values[0]) == app.widgets.graph)
    frame_costs.graph_start = g_get_monotonic_time();
  return TRUE;
}
gboolean graph_drawn(GtkWidget *, cairo_t *, gpointer) {
  if (frame_costs.graph_start) {
    frame_costs.graph_us += g_get_monotonic_time() - frame_costs.graph_start;
    frame_costs.graph_start = 0;
  }
  return FALSE;
}
gboolean canvas_drawn(GtkWidget *, cairo_t *, gpointer) {
  if (waits.release_handled && !waits.repainted) waits.repainted = g_get_monotonic_time();
  if (frame_costs.canvas_start) {
    frame_costs.canvas_us += g_get_monotonic_time() - frame_costs.canvas_start;
    frame_costs.canvas_start = 0;
  }
  return FALSE;
}

// ---- Pointer input through the X server ------------------------------------------------

constexpr int kWarpSlots = 64;
constexpr int kWarmUpEvents = 2;  // the first events of a run also bring the pointer in

// Input sent by the input thread through the X server and the moments the window's handlers
// saw it. Wheel events arrive one by one and in order; pointer moves are merged by the toolkit
// until its next frame, so each move carries its own position to be recognised by.
struct Input {
  std::atomic<bool> running{false};
  std::atomic<gint64> move_sent[kWarpSlots] = {};
  int origin_x = 0, origin_y = 0;  // root coordinates of the canvas's top-left corner
  std::mutex lock;
  std::vector<gint64> wheel_sent;  // in sending order; the handler takes the oldest
  size_t wheel_seen = 0;
  std::vector<gint64> wheel_latencies, move_latencies;  // microseconds to the handler
  uint64_t moves_sent = 0;
};
Input input;

// Emission hooks, since the canvas's own handlers stop the emissions.
gboolean canvas_motion(GSignalInvocationHint *, guint, const GValue *values, gpointer) {
  if (g_value_get_object(&values[0]) != app.widgets.canvas) return TRUE;
  const auto *event = static_cast<const GdkEventMotion *>(g_value_get_boxed(&values[1]));
  const int slot = static_cast<int>(event->x_root) - input.origin_x - 100;
  if (slot < 0 || slot >= kWarpSlots) return TRUE;
  const gint64 sent = input.move_sent[slot].exchange(0);
  if (sent) {
    std::lock_guard<std::mutex> hold(input.lock);
    input.move_latencies.push_back(g_get_monotonic_time() - sent);
  }
  return TRUE;
}
gboolean canvas_scroll(GSignalInvocationHint *, guint, const GValue *values, gpointer) {
  if (g_value_get_object(&values[0]) != app.widgets.canvas) return TRUE;
  const auto *event = static_cast<const GdkEventScroll *>(g_value_get_boxed(&values[1]));
  if (event->direction != GDK_SCROLL_UP && event->direction != GDK_SCROLL_DOWN) return TRUE;
  std::lock_guard<std::mutex> hold(input.lock);
  if (input.wheel_seen < input.wheel_sent.size()) {
    input.wheel_latencies.push_back(g_get_monotonic_time() - input.wheel_sent[input.wheel_seen]);
    ++input.wheel_seen;
  }
  return TRUE;
}

// While `running` holds: at irregular intervals one wheel step over the canvas (up and down in
// turn, so that the view stays), then one pointer move.
void send_input(Display *display) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> pause_us(10'000, 30'000);
  Window root = DefaultRootWindow(display);
  int slot = 0;
  bool up = true;
  while (input.running.load()) {
    g_usleep(pause_us(rng));
    {
      std::lock_guard<std::mutex> hold(input.lock);
      input.wheel_sent.push_back(g_get_monotonic_time());
    }
    const unsigned wheel_button = up ? 4 : 5;
    up = !up;
    XTestFakeButtonEvent(display, wheel_button, True, CurrentTime);
    XTestFakeButtonEvent(display, wheel_button, False, CurrentTime);
    XFlush(display);

    g_usleep(pause_us(rng));
    slot = (slot + 1) % kWarpSlots;
    input.move_sent[slot].store(g_get_monotonic_time());
    XWarpPointer(display, None, root, 0, 0, 0, 0, input.origin_x + 100 + slot,
                 input.origin_y + 100 + (slot % 2) * 3);
    XFlush(display);
    std::lock_guard<std::mutex> hold(input.lock);
    ++input.moves_sent;
  }
}

// Click on Stop: the time from the click to the start of its handler and to its end.
struct StopClick {
  gint64 sent = 0;
  gint64 handler_start = 0;
  gint64 handler_end = 0;
};
StopClick stop_click;

gboolean play_clicked_starts(GSignalInvocationHint *, guint, const GValue *values, gpointer) {
  if (g_value_get_object(&values[0]) == app.widgets.play && stop_click.sent &&
      !stop_click.handler_start) {
    stop_click.handler_start = g_get_monotonic_time();
  }
  return TRUE;
}
void play_clicked(GtkButton *, gpointer) {
  if (stop_click.handler_start && !stop_click.handler_end) {
    stop_click.handler_end = g_get_monotonic_time();
  }
}

void click_stop(Display *display) {
  GtkAllocation a;
  gtk_widget_get_allocation(app.widgets.play, &a);
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(app.widgets.play), &x, &y);
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x + a.x + a.width / 2,
               y + a.y + a.height / 2);
  XSync(display, False);
  g_usleep(50'000);
  stop_click = StopClick{};
  stop_click.sent = g_get_monotonic_time();
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
}

// ---- What the user waits for ---------------------------------------------------------------

// Runs before the canvas's own release handler; the repaint that counts comes after it.
gboolean canvas_released(GSignalInvocationHint *, guint, const GValue *values, gpointer) {
  if (g_value_get_object(&values[0]) == app.widgets.canvas && waits.release_sent) {
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer) {
          // The release changes no pixel; the next frame shows when the window could draw.
          if (waits.release_sent) waits.release_handled = g_get_monotonic_time();
          if (app.widgets.canvas) gtk_widget_queue_draw(app.widgets.canvas);
          return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
  }
  return TRUE;
}

gboolean dialog_mapped(GSignalInvocationHint *, guint, const GValue *values, gpointer) {
  GObject *widget = G_OBJECT(g_value_get_object(&values[0]));
  if (!GTK_IS_DIALOG(widget) || waits.dialog_shown) return TRUE;
  waits.dialog_shown = g_get_monotonic_time();
  // Answered once it is up, as a user would: Cancel.
  g_idle_add(
      [](gpointer dialog) {
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        return G_SOURCE_REMOVE;
      },
      widget);
  return TRUE;
}

void wait_until(const std::function<bool()> &done, gint64 limit_us = 20'000'000) {
  const gint64 give_up = g_get_monotonic_time() + limit_us;
  while (!done() && g_get_monotonic_time() < give_up)
    iterate();
}

double ms_since(gint64 start, gint64 end) {
  return end > start ? (end - start) / 1000.0 : -1;
}

// A click of the primary button on the canvas's centre, through the X server; milliseconds
// from the release to the end of the next drawing of the canvas.
double paint_click(Display *display) {
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(app.widgets.canvas), &ox, &oy);
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0,
               ox + gtk_widget_get_allocated_width(app.widgets.canvas) / 2,
               oy + gtk_widget_get_allocated_height(app.widgets.canvas) / 2);
  XSync(display, False);
  run_for(100'000);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XFlush(display);
  run_for(30'000);
  waits.repainted = 0;
  waits.release_handled = 0;
  waits.release_sent = g_get_monotonic_time();
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
  wait_until([] { return waits.repainted != 0; });
  const double ms = ms_since(waits.release_sent, waits.repainted);
  waits.release_sent = waits.release_handled = 0;
  return ms;
}

// Milliseconds from `open` to the first dialog shown (and cancelled).
double dialog_wait(const std::function<void()> &open) {
  waits.dialog_shown = 0;
  const gint64 start = g_get_monotonic_time();
  open();
  wait_until([] { return waits.dialog_shown != 0; });
  const double ms = ms_since(start, waits.dialog_shown);
  run_for(200'000);
  return ms;
}

void reset_input() {
  std::lock_guard<std::mutex> hold(input.lock);
  input.wheel_sent.clear();
  input.wheel_seen = 0;
  input.wheel_latencies.clear();
  input.move_latencies.clear();
  input.moves_sent = 0;
}

// Input goes to the canvas's top-left corner from here on.
void aim_input(Display *display) {
  for (auto &slot : input.move_sent)
    slot.store(0);
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(app.widgets.canvas), &ox, &oy);
  input.origin_x = ox;
  input.origin_y = oy;
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, ox + 100, oy + 100);
  XSync(display, False);
}

// A write that the file job completes, begun by `start` while pointer input keeps coming: the
// longest wait of a wheel step and of a move handled from the start until shortly after the
// write is done, and how long the write took.
struct WriteWait {
  double wheel_ms = 0, move_ms = 0, written_ms = -1;
  size_t events = 0;
};

WriteWait write_wait(Display *display, const std::function<void()> &start) {
  reset_input();
  aim_input(display);
  input.running.store(true);
  std::thread sender(send_input, display);
  run_for(300'000);
  {
    std::lock_guard<std::mutex> hold(input.lock);
    input.wheel_latencies.clear();
    input.move_latencies.clear();
  }
  const gint64 begin = g_get_monotonic_time();
  start();
  wait_until([] { return !file_job_busy(); });
  const gint64 end = g_get_monotonic_time();
  run_for(100'000);
  input.running.store(false);
  sender.join();
  run_for(100'000);  // what was sent last arrives
  WriteWait w;
  w.written_ms = ms_since(begin, end);
  std::lock_guard<std::mutex> hold(input.lock);
  for (gint64 l : input.wheel_latencies)
    w.wheel_ms = std::max(w.wheel_ms, l / 1000.0);
  for (gint64 l : input.move_latencies)
    w.move_ms = std::max(w.move_ms, l / 1000.0);
  w.events = input.wheel_latencies.size() + input.move_latencies.size();
  return w;
}

// Starts the program's storage again on its folders, as the next start finds them, and waits
// `after_us`; then changes a cell and asks to close: milliseconds until the unsaved-changes
// prompt shows (it is cancelled, and the cell set back).
struct StartCosts {
  double storage_ms = 0, first_refresh_ms = 0;
};
StartCosts start_costs;

double prompt_after_start(gint64 after_us) {
  const gint64 begin = g_get_monotonic_time();
  storage_start(default_storage_folders());
  const gint64 read = g_get_monotonic_time();
  update();
  start_costs = {ms_since(begin, read), ms_since(read, g_get_monotonic_time())};
  run_for(after_us);
  life_set(&app.e, 1, 1, !life_alive(&app.e, 1, 1));
  update();
  const double ms = dialog_wait([] { gtk_window_close(GTK_WINDOW(app.widgets.main_window)); });
  life_set(&app.e, 1, 1, !life_alive(&app.e, 1, 1));
  update();
  return ms;
}

// The waits of the user on W1 at 50 % (Fit); the last of them closes the window.
void measure_waits(Display *display) {
  pause_life();
  build_workload(Workload::kChartHalf);
  position_board(true, false);
  update();
  set_baseline_of_canvas();
  recovery_flush();
  run_for(500'000);

  double paint = 0;
  for (int i = 0; i < 3; ++i)
    paint = std::max(paint, paint_click(display));

  app.e.speed = 60;
  toggle_life();
  run_for(1'500'000);
  click_stop(display);
  wait_until([] { return !app.playback.running; });
  const double stop =
      stop_click.handler_end ? ms_since(stop_click.sent, stop_click.handler_end) : -1;
  run_for(300'000);

  const double prompt = dialog_wait([] { gtk_window_close(GTK_WINDOW(app.widgets.main_window)); });
  set_baseline_of_canvas();  // unchanged from here on
  persist();                 // as a save does
  run_for(1'000'000);        // as a user comes back to it: every change written long since
  const double load = dialog_wait([] { action(nullptr, const_cast<char *>("load-canvas")); });
  const double export_chooser = dialog_wait([] { action(nullptr, const_cast<char *>("save")); });

  // Save to Same Canvas, as its dialog goes on once answered, then Export as RLE and as
  // macrocell: the window meanwhile.
  g_autofree char *library_file =
      g_build_filename(app.persistence.library_dir.get(), "W1.life.json", nullptr);
  app.persistence.canvas_file.reset(g_strdup(library_file));
  const WriteWait same = write_wait(display, [] {
    char name[kNameCapacity];
    copy_name(name, app.e.name);
    write_named_start(app.persistence.canvas_file.get(), name);
  });
  g_autofree char *rle_file =
      g_build_filename(app.persistence.library_dir.get(), "W1.rle", nullptr);
  const WriteWait rle = write_wait(display, [&] { export_to(rle_file); });
  g_autofree char *mc_file = g_build_filename(app.persistence.library_dir.get(), "W1.mc", nullptr);
  const WriteWait mc = write_wait(display, [&] { export_to(mc_file); });
  struct stat same_size = {}, rle_size = {}, mc_size = {};
  g_stat(library_file, &same_size);
  g_stat(rle_file, &rle_size);
  g_stat(mc_file, &mc_size);

  // The next start finds the saved canvas as the session's baseline: the first prompt right
  // away, and as a user comes to it a moment later.
  recovery_flush();
  const double prompt_at_once = prompt_after_start(0);
  const StartCosts at_once_start = start_costs;
  const double prompt_later = prompt_after_start(1'500'000);

  // A change made and taken back just before the close: its write is still to come.
  life_set(&app.e, 1, 1, !life_alive(&app.e, 1, 1));
  persist();
  life_set(&app.e, 1, 1, !life_alive(&app.e, 1, 1));
  persist();
  const gint64 close_start = g_get_monotonic_time();
  gtk_window_close(GTK_WINDOW(app.widgets.main_window));
  wait_until([] { return app.widgets.main_window == nullptr; });
  const double close = ms_since(close_start, g_get_monotonic_time());

  std::printf("\nwaits on W1 at Fit (ms)          target   measured\n");
  std::printf("paint click, release to repaint   <=  50   %8.1f\n", paint);
  std::printf("Stop, click to handled            <=  50   %8.1f\n", stop);
  std::printf("unsaved-changes prompt shown      <= 100   %8.1f\n", prompt);
  std::printf("Load Canvas dialog shown          <= 100   %8.1f\n", load);
  std::printf("Export file chooser shown         <= 100   %8.1f\n", export_chooser);
  auto print_write = [](const char *what, const WriteWait &w, off_t bytes) {
    std::printf(
        "%-33s <=  50   %8.1f   (moves %.1f ms; %zu events; written in %.1f ms, "
        "%.1f MB)\n",
        what, w.wheel_ms, w.move_ms, w.events, w.written_ms, bytes / 1e6);
  };
  print_write("Save to Same Canvas, input wait", same, same_size.st_size);
  print_write("Export as RLE, input wait", rle, rle_size.st_size);
  print_write("Export as macrocell, input wait", mc, mc_size.st_size);
  std::printf("prompt 1.5 s after a start       <= 100   %8.1f   (at once: %.1f ms)\n",
              prompt_later, prompt_at_once);
  std::printf("start: storage read %.1f ms, first refresh %.1f ms (then %.1f, %.1f ms)\n",
              at_once_start.storage_ms, at_once_start.first_refresh_ms, start_costs.storage_ms,
              start_costs.first_refresh_ms);
  std::printf("close, request to last write done <= 1000  %8.1f\n", close);
  std::fflush(stdout);
}

// ---- One run ---------------------------------------------------------------------------

struct Result {
  double requested = 0;
  double achieved = 0;
  double longest_gap_ms = 0;
  double interval_ms = 0;  // wall time per tick
  double step_ms = 0, save_ms = 0, update_ms = 0, layout_ms = 0, paint_ms = 0;
  double canvas_ms = 0, graph_ms = 0, longest_frame_ms = 0;
  uint64_t ticks = 0, frames = 0;
  double wheel_max_ms = 0, wheel_median_ms = 0, move_max_ms = 0, move_median_ms = 0;
  size_t wheels_handled = 0, wheels_sent = 0, moves_handled = 0, moves_sent = 0;
  double stop_wait_ms = -1, stop_done_ms = -1;
  uint64_t background_saves = 0;
  double longest_write_ms = 0, longest_lag_ms = 0;
};

// Longest and median of the latencies after the warm-up, in milliseconds.
void summarise(std::vector<gint64> l, double *longest, double *median) {
  l.erase(l.begin(), l.begin() + std::min<size_t>(l.size(), kWarmUpEvents));
  std::sort(l.begin(), l.end());
  *longest = l.empty() ? 0 : l.back() / 1000.0;
  if (median) *median = l.empty() ? 0 : l[l.size() / 2] / 1000.0;
}

Result measure(const WorkloadDef &workload, bool fit, double speed, double seconds,
               Display *display) {
  pause_life();
  build_workload(workload.which);
  set_step_shift(workload.which == Workload::kBreeder ? kBreederStepShift : 0);
  // A speed of 0 is the Duration at 0: as fast as each frame allows.
  app.e.speed = speed == 0 ? kAsFastAsPossible : speed;
  position_board(true, !fit);
  update();
  pump();
  run_for(300'000);  // let the first full frame of the new board pass

  tick_costs = TickCosts{};
  frame_costs = FrameCosts{};
  recovery_costs = RecoveryCosts{};
  {
    std::lock_guard<std::mutex> hold(input.lock);
    input.wheel_sent.clear();
    input.wheel_seen = 0;
    input.wheel_latencies.clear();
    input.move_latencies.clear();
    input.moves_sent = 0;
  }
  for (auto &slot : input.move_sent)
    slot.store(0);
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(app.widgets.canvas), &ox, &oy);
  input.origin_x = ox;
  input.origin_y = oy;
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, ox + 100, oy + 100);
  XSync(display, False);

  toggle_life();
  input.running.store(true);
  std::thread sender(send_input, display);
  run_for(static_cast<gint64>(seconds * 1e6));
  input.running.store(false);
  sender.join();
  const TickCosts ticks = tick_costs;
  const FrameCosts frames = frame_costs;
  run_for(100'000);  // the last input arrives

  click_stop(display);
  const gint64 give_up = g_get_monotonic_time() + 20'000'000;
  while (app.playback.running && g_get_monotonic_time() < give_up)
    iterate();
  if (app.playback.running) pause_life();
  run_for(100'000);
  const RecoveryCosts saves = recovery_costs;  // the pause's own save included

  Result r;
  r.requested = speed;
  r.ticks = ticks.ticks;
  if (ticks.advances > 1) {
    // Steps of many generations: what counts is how many reach the canvas.
    const double span_us = static_cast<double>(ticks.last_advance_us - ticks.first_start_us);
    r.achieved = static_cast<double>(ticks.advances) / span_us * 1e6;
    r.interval_ms = span_us / static_cast<double>(ticks.advances) / 1000;
  } else if (ticks.ticks > 1) {
    const double span_us = static_cast<double>(ticks.last_start_us - ticks.first_start_us);
    r.achieved = (ticks.ticks - 1) / span_us * 1e6;
    r.interval_ms = span_us / (ticks.ticks - 1) / 1000;
  }
  const double n = std::max<double>(1, static_cast<double>(ticks.ticks));
  r.longest_gap_ms = ticks.longest_gap_us / 1000.0;
  r.step_ms = ticks.step_us / n / 1000;
  r.save_ms = ticks.persist_us / n / 1000;
  r.update_ms = ticks.update_us / n / 1000;
  r.layout_ms = frames.layout_us / n / 1000;
  r.paint_ms = frames.paint_us / n / 1000;
  r.canvas_ms = frames.canvas_us / n / 1000;
  r.graph_ms = frames.graph_us / n / 1000;
  r.longest_frame_ms = frames.longest_frame_us / 1000.0;
  r.frames = frames.frames;
  r.background_saves = saves.background_saves;
  r.longest_write_ms = saves.longest_write_us / 1000.0;
  r.longest_lag_ms = saves.longest_lag_us / 1000.0;
  {
    std::lock_guard<std::mutex> hold(input.lock);
    summarise(input.wheel_latencies, &r.wheel_max_ms, &r.wheel_median_ms);
    summarise(input.move_latencies, &r.move_max_ms, &r.move_median_ms);
    r.wheels_handled = input.wheel_latencies.size();
    r.wheels_sent = input.wheel_sent.size();
    r.moves_handled = input.move_latencies.size();
    r.moves_sent = input.moves_sent;
  }
  if (stop_click.handler_start) r.stop_wait_ms = (stop_click.handler_start - stop_click.sent) / 1e3;
  if (stop_click.handler_end) r.stop_done_ms = (stop_click.handler_end - stop_click.sent) / 1e3;
  return r;
}

double share(double part, double whole) {
  return whole > 0 ? 100 * part / whole : 0;
}

void print_header() {
  std::printf("%-3s %-4s %5s %6s %6s %7s | %-15s %-15s %-15s %-15s | %7s %7s %7s\n", "", "view",
              "req/s", "gen/s", "ratio", "gap ms", "step ms (%)", "save ms (%)", "refresh ms (%)",
              "draw ms (%)", "wheel", "stop", "move");
}

void print_row(const WorkloadDef &w, bool fit, const Result &r) {
  auto cell = [&](double ms) {
    static char text[4][32];
    static int next = 0;
    char *out = text[next++ % 4];
    std::snprintf(out, 32, "%6.2f (%4.1f%%)", ms, share(ms, r.interval_ms));
    return out;
  };
  std::printf("%-3s %-4s %5.0f %6.2f %6.3f %7.1f | %-15s %-15s %-15s %-15s | %7.1f %7.1f %7.1f\n",
              w.name, fit ? "Fit" : "100%", r.requested, r.achieved,
              r.requested > 0 ? r.achieved / r.requested : 0, r.longest_gap_ms, cell(r.step_ms),
              cell(r.save_ms), cell(r.update_ms + r.layout_ms), cell(r.paint_ms), r.wheel_max_ms,
              r.stop_wait_ms, r.move_max_ms);
  std::printf(
      "        scale %.2f; %llu ticks, %llu frames, longest frame %.1f ms; canvas %.2f and "
      "graph %.2f ms/tick; wheel %zu/%zu (median %.1f ms), moves %zu/%zu (median %.1f ms); "
      "stop done after %.1f ms\n"
      "        recovery: %llu background saves, longest %.0f ms on the writer thread; "
      "file on disk at most %.0f ms behind the screen\n",
      app.view.scale, static_cast<unsigned long long>(r.ticks),
      static_cast<unsigned long long>(r.frames), r.longest_frame_ms, r.canvas_ms, r.graph_ms,
      r.wheels_handled, r.wheels_sent, r.wheel_median_ms, r.moves_handled, r.moves_sent,
      r.move_median_ms, r.stop_done_ms, static_cast<unsigned long long>(r.background_saves),
      r.longest_write_ms, r.longest_lag_ms);
  std::fflush(stdout);
}

// Fit on the canvas as it is, timed on the main thread, then the canvas's first drawing after it;
// then for a few seconds the wheel (zooming in and out about the pointer, so every step draws the
// view anew) and pointer moves, with the longest waits and the longest canvas drawing.
void measure_far_fit(const char *what, Display *display) {
  CellBounds box{};
  const bool any = life_live_bounds(&app.e, &box);
  frame_costs = FrameCosts{};
  const gint64 start = g_get_monotonic_time();
  position_board(true, false);
  const gint64 fitted = g_get_monotonic_time();
  const uint64_t frames = frame_costs.frames;
  wait_until([&] { return frame_costs.frames > frames && frame_costs.canvas_us > 0; });
  const gint64 drawn = g_get_monotonic_time();
  g_autofree char *zoom = zoom_text(app.view.scale);
  std::printf(
      "%s: box %lld..%lld × %lld..%lld, Fit %.2f ms on the main thread, canvas drawn %.2f ms "
      "(%.1f ms to the frame), zoom %s\n",
      what, any ? static_cast<long long>(box.min_x) : 0LL,
      any ? static_cast<long long>(box.max_x) : 0LL, any ? static_cast<long long>(box.min_y) : 0LL,
      any ? static_cast<long long>(box.max_y) : 0LL, ms_since(start, fitted),
      frame_costs.canvas_us / 1e3, ms_since(start, drawn), zoom);
  reset_input();
  aim_input(display);
  frame_costs = FrameCosts{};
  gint64 longest_canvas = 0, last_canvas = 0;
  uint64_t last_frames = 0;
  input.running.store(true);
  std::thread sender(send_input, display);
  const gint64 until = g_get_monotonic_time() + 3'000'000;
  while (g_get_monotonic_time() < until) {
    iterate();
    if (frame_costs.frames != last_frames) {
      longest_canvas = std::max(longest_canvas, frame_costs.canvas_us - last_canvas);
      last_canvas = frame_costs.canvas_us;
      last_frames = frame_costs.frames;
    }
  }
  input.running.store(false);
  sender.join();
  run_for(100'000);
  double wheel_max = 0, wheel_median = 0, move_max = 0, move_median = 0;
  std::lock_guard<std::mutex> hold(input.lock);
  summarise(input.wheel_latencies, &wheel_max, &wheel_median);
  summarise(input.move_latencies, &move_max, &move_median);
  std::printf(
      "  3 s of input over it: wheel longest %.1f ms (median %.1f, %zu events), moves longest "
      "%.1f ms (median %.1f, %zu events); %llu frames, longest canvas drawing %.2f ms\n",
      wheel_max, wheel_median, input.wheel_latencies.size(), move_max, move_median,
      input.move_latencies.size(), static_cast<unsigned long long>(frame_costs.frames),
      longest_canvas / 1e3);
  std::fflush(stdout);
}

// A jump from generation 0 of the breeder (or the first workload named) to `target` while pointer
// input keeps coming: the time until the window holds the result, how long input waited
// meanwhile, and what the main thread spent taking the result in.
void measure_jump(uint64_t target, Workload workload, Display *display) {
  pause_life();
  build_workload(workload);
  set_step_shift(0);
  position_board(true, false);
  update();
  pump();
  run_for(300'000);
  {
    std::lock_guard<std::mutex> hold(input.lock);
    input.wheel_sent.clear();
    input.wheel_seen = 0;
    input.wheel_latencies.clear();
    input.move_latencies.clear();
    input.moves_sent = 0;
  }
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(app.widgets.canvas), &ox, &oy);
  input.origin_x = ox;
  input.origin_y = oy;
  input.running.store(true);
  std::thread sender(send_input, display);
  run_for(200'000);
  const gint64 start = g_get_monotonic_time();
  advance_start(target, AdvanceKind::kJump);
  while (advance_busy() && g_get_monotonic_time() < start + 600'000'000)
    iterate();
  const gint64 done = g_get_monotonic_time();
  if (advance_busy()) pause_life();
  run_for(300'000);
  input.running.store(false);
  sender.join();
  double wheel_max = 0, wheel_median = 0, move_max = 0, move_median = 0;
  size_t wheels = 0, moves = 0;
  {
    std::lock_guard<std::mutex> hold(input.lock);
    summarise(input.wheel_latencies, &wheel_max, &wheel_median);
    summarise(input.move_latencies, &move_max, &move_median);
    wheels = input.wheel_latencies.size();
    moves = input.move_latencies.size();
  }
  std::printf(
      "jump to %llu: %.1f ms to the result; generation %llu, population %llu (%s)\n"
      "  input meanwhile: wheel longest %.1f ms (median %.1f, %zu events), moves longest "
      "%.1f ms (median %.1f, %zu events)\n"
      "  main thread on the result: adoption %.2f ms, then save, message and refresh %.2f ms; "
      "the canvas's store holds %llu nodes\n",
      static_cast<unsigned long long>(target), (done - start) / 1e3,
      static_cast<unsigned long long>(app.e.generation),
      static_cast<unsigned long long>(life_population(&app.e)),
      gtk_label_get_text(GTK_LABEL(app.widgets.status)), wheel_max, wheel_median, wheels, move_max,
      move_median, moves, adopt_costs.adopt_us / 1e3, adopt_costs.show_us / 1e3,
      static_cast<unsigned long long>(adopt_costs.nodes));
  std::fflush(stdout);
  measure_far_fit("after the jump", display);
}

void usage() {
  std::fprintf(stderr,
               "usage: window_bench [--seconds S] [--workload W1|W2|W3|W4|W5]... [--view fit|100]"
               " [--speed G]... [--breeder FILE] [--jump GENERATION] [--waits only|all]"
               " [--start FILE] [--fit FILE]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char **argv) {
  double seconds = 4;
  std::vector<std::string> only_workloads;
  std::vector<double> speeds;
  std::string only_view;
  bool waits_only = false;
  uint64_t jump_to = 0;
  std::string start_with, fit_file;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) usage();
    if (arg == "--seconds")
      seconds = std::atof(argv[++i]);
    else if (arg == "--workload")
      only_workloads.push_back(argv[++i]);
    else if (arg == "--view")
      only_view = argv[++i];
    else if (arg == "--speed")
      speeds.push_back(std::atof(argv[++i]));
    else if (arg == "--waits")
      waits_only = std::string(argv[++i]) == "only";
    else if (arg == "--breeder")
      breeder_path = argv[++i];
    else if (arg == "--jump")
      jump_to = std::strtoull(argv[++i], nullptr, 10);
    else if (arg == "--start")
      start_with = argv[++i];
    else if (arg == "--fit")
      fit_file = argv[++i];
    else
      usage();
  }
  if (speeds.empty()) speeds = {60, 10};

  Display *display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "window_bench: no X display (run it under xvfb-run)\n");
    return 1;
  }
  // Every per-user folder in a fresh temporary directory, the tour already seen.
  g_autofree char *home = g_dir_make_tmp("tessaloom-bench-XXXXXX", nullptr);
  g_autofree char *data = g_build_filename(home, "data", nullptr);
  g_autofree char *library = g_build_filename(home, "library", nullptr);
  g_setenv("HOME", home, TRUE);
  g_setenv("XDG_DATA_HOME", data, TRUE);
  g_setenv("LIFE_DATA_DIR", library, TRUE);
  g_setenv("NO_AT_BRIDGE", "1", TRUE);
  g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
  g_mkdir_with_parents(library, 0700);
  g_autofree char *preferences = g_build_filename(library, "preferences.json", nullptr);
  g_file_set_contents(preferences, "{\"theme\":\"Dark\",\"tour_seen\":true}", -1, nullptr);

  // A start after a save of that canvas: its document is both the recovery copy and the
  // session's baseline.
  gsize start_bytes = 0;
  if (!start_with.empty()) {
    g_autofree char *text = nullptr;
    g_autoptr(GError) error = nullptr;
    if (!g_file_get_contents(start_with.c_str(), &text, &start_bytes, &error)) {
      std::fprintf(stderr, "window_bench: %s\n", error->message);
      return 1;
    }
    g_autofree char *folder = g_build_filename(data, kDataDirName, nullptr);
    g_mkdir_with_parents(folder, 0700);
    g_autofree char *recovery = g_build_filename(folder, kRecoveryFileName, nullptr);
    g_autofree char *session = g_build_filename(folder, kSessionFileName, nullptr);
    g_autofree char *session_contents = session_text(text, "");
    if (!g_file_set_contents(recovery, text, gssize(start_bytes), &error) ||
        !g_file_set_contents(session, session_contents, -1, &error)) {
      std::fprintf(stderr, "window_bench: %s\n", error->message);
      return 1;
    }
  }

  static char arg0[] = "tessaloom";
  static char *app_argv[] = {arg0, nullptr};
  const gint64 started = g_get_monotonic_time();
  app_start(1, app_argv);
  const gint64 give_up = g_get_monotonic_time() + 60'000'000;
  while (!(app.view.cursor_placed && gtk_widget_get_mapped(app.widgets.canvas)) &&
         g_get_monotonic_time() < give_up) {
    iterate();
  }
  if (!start_with.empty()) {
    std::printf("start with %s (%zu bytes, %llu live cells): %.0f ms to the framed window\n",
                start_with.c_str(), size_t(start_bytes),
                static_cast<unsigned long long>(life_population(&app.e)),
                ms_since(started, g_get_monotonic_time()));
    gtk_widget_destroy(app.widgets.main_window);
    XCloseDisplay(display);
    return 0;
  }
  GdkFrameClock *clock = gtk_widget_get_frame_clock(app.widgets.main_window);
  g_signal_connect(clock, "before-paint", G_CALLBACK(on_before_paint), nullptr);
  g_signal_connect(clock, "layout", G_CALLBACK(on_layout), nullptr);
  g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), nullptr);
  g_signal_add_emission_hook(g_signal_lookup("draw", GTK_TYPE_WIDGET), 0, canvas_draw_starts,
                             nullptr, nullptr);
  g_signal_connect_after(app.widgets.canvas, "draw", G_CALLBACK(canvas_drawn), nullptr);
  g_signal_connect_after(app.widgets.graph, "draw", G_CALLBACK(graph_drawn), nullptr);
  g_signal_add_emission_hook(g_signal_lookup("motion-notify-event", GTK_TYPE_WIDGET), 0,
                             canvas_motion, nullptr, nullptr);
  g_signal_add_emission_hook(g_signal_lookup("scroll-event", GTK_TYPE_WIDGET), 0, canvas_scroll,
                             nullptr, nullptr);
  g_signal_add_emission_hook(g_signal_lookup("clicked", GTK_TYPE_BUTTON), 0, play_clicked_starts,
                             nullptr, nullptr);
  g_signal_connect_after(app.widgets.play, "clicked", G_CALLBACK(play_clicked), nullptr);

  std::printf("window %dx%d, canvas %dx%d, %.1f s per run; shares are of the wall time per tick\n",
              gtk_widget_get_allocated_width(app.widgets.main_window),
              gtk_widget_get_allocated_height(app.widgets.main_window),
              gtk_widget_get_allocated_width(app.widgets.canvas),
              gtk_widget_get_allocated_height(app.widgets.canvas), seconds);
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, dialog_mapped, nullptr,
                             nullptr);
  g_signal_add_emission_hook(g_signal_lookup("button-release-event", GTK_TYPE_WIDGET), 0,
                             canvas_released, nullptr, nullptr);
  if (!fit_file.empty()) {
    const gint64 start = g_get_monotonic_time();
    import_path(fit_file.c_str());
    wait_until([] { return file_job_busy() == false; });
    std::printf("opened %s: %.0f ms, %s live cells\n", fit_file.c_str(),
                ms_since(start, g_get_monotonic_time()),
                format_count(life_exact_population(&app.e)).c_str());
    run_for(300'000);
    measure_far_fit("Fit", display);
    gtk_widget_destroy(app.widgets.main_window);
    XCloseDisplay(display);
    return 0;
  }
  if (jump_to > 0) {
    // The breeder, unless a workload is named.
    Workload jumped = Workload::kBreeder;
    for (const WorkloadDef &w : kWorkloads) {
      if (!only_workloads.empty() && only_workloads.front() == w.name) jumped = w.which;
    }
    measure_jump(jump_to, jumped, display);
    gtk_widget_destroy(app.widgets.main_window);
    XCloseDisplay(display);
    return 0;
  }
  for (const WorkloadDef &w : kWorkloads) {
    if (waits_only) break;
    if (w.which == Workload::kBreeder && !g_file_test(breeder_path.c_str(), G_FILE_TEST_EXISTS))
      continue;
    if (!only_workloads.empty() &&
        std::find(only_workloads.begin(), only_workloads.end(), w.name) == only_workloads.end()) {
      continue;
    }
    std::printf("\n%s: %s\n", w.name, w.description);
    print_header();
    for (bool fit : {true, false}) {
      if (!only_view.empty() && (only_view == "fit") != fit) continue;
      for (double speed : speeds) {
        const Result r = measure(w, fit, speed, seconds, display);
        print_row(w, fit, r);
      }
    }
  }
  std::printf(
      "\ngap: longest time between the starts of two ticks. step, save (persist) and refresh "
      "(update and the frame's layout): their time per tick inside the tick and its frame; draw: "
      "the frames' paint (every widget) per tick; the percentages are of the wall time per tick. "
      "wheel, stop, move: the longest wait in ms from a wheel step, a click on Stop, a pointer "
      "move sent through the X server to the start of its handler (moves wait for the toolkit's "
      "next frame by design).\n");
  measure_waits(display);  // closes the window
  XCloseDisplay(display);
  return 0;
}
