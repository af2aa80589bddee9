// Playback on its timeout and the status refresh.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <glib/gstdio.h>

#include "canvas_dialogs.h"
#include "gui_harness.h"
#include "local_storage.h"
#include "persist.h"

using namespace gui;

using Playback = WindowTest;

TEST(TimerPeriod, IntegerPartOfAThousandOverSpeedWithAFloor) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double speed;
    guint period;
  } cases[] = {{2.0, 500}, {10.0, 100}, {0.1, 10000}, {1 / 0.3, 300},
               {60.0, 16}, {61.0, 16},  {3.0, 333},   {0.0, 16},
               {-1.0, 16}, {inf, 16},   {NAN, 16},    {1e-300, G_MAXINT}};
  for (const Case &c : cases)
    EXPECT_EQ(timer_period(c.speed), c.period) << "speed " << c.speed;
}

// A canvas that outgrows the memory budget stops playing by itself, with the budget named.
TEST_F(Playback, GrowthBeyondTheBudgetPausesWithAMessage) {
  const struct {
    uint64_t value;
    const char *text;
  } numbers[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}};
  for (const auto &n : numbers) {
    g_autofree char *text = thousands(n.value);
    EXPECT_STREQ(text, n.text);
  }
  EXPECT_GE(growth_budget(), 100'000u);
  life_random_region(&app.e, 0, 0, 40, 40, 0.5);
  app.e.speed = 60;
  set_growth_budget(50);
  run("play");
  ASSERT_TRUE(run_until([] { return !app.playback.running; }));
  set_growth_budget(0);
  EXPECT_EQ(app.e.generation, 1u);
  EXPECT_EQ(app.playback.timer, 0u);
  EXPECT_EQ(button_label(app.widgets.play), "▶  Start");
  EXPECT_EQ(label_text(app.widgets.status), "Paused: the canvas grew beyond 50 live cells.");
}

// "Canvas loaded." lasts until the canvas changes; the tick that changes it says "Running."
// instead of leaving the status line blank.
TEST_F(Playback, TheFirstTickAfterALoadShowsRunning) {
  gtk_range_set_value(GTK_RANGE(app.widgets.speed_scale), 0.1);
  set_status_until_change("Canvas loaded.");
  toggle_life();
  ASSERT_TRUE(run_until([] { return app.e.generation >= 1; }));
  EXPECT_EQ(label_text(app.widgets.status), "Running.");
  pause_life();
}

TEST_F(Playback, StartRunsGenerationsOnTheTimerAndStopPauses) {
  gtk_range_set_value(GTK_RANGE(app.widgets.speed_scale), 0.1);  // 100 ms
  run("play");
  EXPECT_TRUE(app.playback.running);
  EXPECT_NE(app.playback.timer, 0u);
  EXPECT_EQ(button_label(app.widgets.play), "■  Stop");
  EXPECT_EQ(label_text(app.widgets.status), "Running.");
  EXPECT_NE(label_text(app.widgets.info).find("·  Running"), std::string::npos);
  ASSERT_TRUE(run_until([] { return app.e.generation >= 2; }));
  EXPECT_TRUE(sensitive(app.widgets.undo));
  run("play");
  EXPECT_FALSE(app.playback.running);
  EXPECT_EQ(app.playback.timer, 0u);
  EXPECT_EQ(button_label(app.widgets.play), "▶  Start");
  EXPECT_EQ(label_text(app.widgets.status), "Paused.");
  const uint64_t stopped_at = app.e.generation;
  run_for(250);
  EXPECT_EQ(app.e.generation, stopped_at) << "the timer outlived the pause";
}

TEST_F(Playback, EquilibriumChangesOnlyTheMessage) {
  life_clear(&app.e);
  life_set(&app.e, 1, 1, 1);  // a block: a still life
  life_set(&app.e, 2, 1, 1);
  life_set(&app.e, 1, 2, 1);
  life_set(&app.e, 2, 2, 1);
  gtk_range_set_value(GTK_RANGE(app.widgets.speed_scale), 0.1);
  run("play");
  ASSERT_TRUE(run_until([] { return app.e.generation >= 3; }));
  EXPECT_TRUE(app.playback.running);
  EXPECT_EQ(label_text(app.widgets.status), "Equilibrium reached");
  run("play");
  EXPECT_EQ(label_text(app.widgets.status), "Paused · Equilibrium reached");
}

TEST_F(Playback, SliderSetsSpeedAndReinstallsOnlyARunningTimer) {
  gtk_label_set_text(GTK_LABEL(app.widgets.status), "Unchanged.");
  gtk_range_set_value(GTK_RANGE(app.widgets.speed_scale), 0.25);
  EXPECT_DOUBLE_EQ(app.e.speed, 4.0);
  EXPECT_EQ(label_text(app.widgets.speed_label), "Duration (seconds) · 0.25");
  EXPECT_EQ(app.playback.timer, 0u);
  EXPECT_FALSE(app.playback.running);
  EXPECT_EQ(label_text(app.widgets.status), "Unchanged.");

  run("play");
  const guint first = app.playback.timer;
  gtk_range_set_value(GTK_RANGE(app.widgets.speed_scale), 10);
  EXPECT_TRUE(app.playback.running);
  EXPECT_NE(app.playback.timer, first);
  EXPECT_EQ(g_main_context_find_source_by_id(nullptr, first), nullptr) << "old timer left";
  EXPECT_NE(g_main_context_find_source_by_id(nullptr, app.playback.timer), nullptr);
  EXPECT_EQ(label_text(app.widgets.status), "Running.");
}

TEST_F(Playback, PauseWhileStoppedKeepsTheMessageButRefreshes) {
  gtk_label_set_text(GTK_LABEL(app.widgets.status), "Something else.");
  life_set(&app.e, -40, -40, 1);  // an edit that nothing has refreshed yet
  pause_life();
  EXPECT_EQ(label_text(app.widgets.status), "Something else.");
  EXPECT_EQ(label_text(app.widgets.info),
            "GENERATION  0      Live cells  49      Canvas: Infinite  ·  Paused");
}

TEST_F(Playback, StatusShowsChartSizeRulesAndSensitivities) {
  EXPECT_FALSE(sensitive(app.widgets.wrap_check));
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(app.widgets.wrap_check)));
  ASSERT_EQ(life_borders(&app.e, 1, 100, 80), 1);
  app.e.birth_count = 4;
  app.e.survival_min = 1;
  app.e.survival_max = 5;
  update();
  EXPECT_EQ(label_text(app.widgets.info),
            "GENERATION  0      Live cells  48      Canvas: 100 × 80  ·  Paused");
  EXPECT_TRUE(sensitive(app.widgets.wrap_check));
  EXPECT_EQ(label_text(app.widgets.rules_label),
            "Rules\n\nB4/S12345\nDead cells are born with 4 neighbors.\nLive cells survive with "
            "1–5.\nEverything else fades.");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(app.widgets.wrap_check), FALSE);
  EXPECT_EQ(app.e.wrap, 0);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(app.widgets.wrap_check), TRUE);
  EXPECT_EQ(app.e.wrap, 1);
}

TEST_F(Playback, SelectionButtonsFollowTheSelectionInAndOutsideTheWindow) {
  EXPECT_FALSE(sensitive(app.widgets.unselect));
  EXPECT_FALSE(sensitive(app.widgets.save_pattern));
  life_select(&app.e, -500, 7);  // beyond the dense window
  update();
  EXPECT_TRUE(sensitive(app.widgets.unselect));
  EXPECT_TRUE(sensitive(app.widgets.save_pattern));
  run("unselect");
  EXPECT_FALSE(sensitive(app.widgets.unselect));
  EXPECT_FALSE(sensitive(app.widgets.save_pattern));
}

TEST_F(Playback, ResetGenZeroIsInsensitiveWithoutAGenerationZeroState) {
  EXPECT_TRUE(sensitive(app.widgets.restart));
  life_free_snapshot(&app.e.generation_zero);
  update();
  EXPECT_FALSE(sensitive(app.widgets.restart));
}

// The main-loop times, in microseconds, of the dispatches that showed the next `count`
// generations of real playback on the status line (fewer when they did not come within five
// seconds). The dispatch time is the one the timeout measures its next period from, so the
// work a tick does not shift these times.
std::vector<gint64> tick_times(size_t count) {
  struct Clock {
    uint64_t generation;
    std::vector<gint64> times;
  } clock{app.e.generation, {}};
  const gulong id = g_signal_connect(
      app.widgets.info, "notify::label", G_CALLBACK(+[](GObject *, GParamSpec *, gpointer data) {
        auto *c = static_cast<Clock *>(data);
        if (app.e.generation == c->generation) return;
        c->generation = app.e.generation;
        GSource *source = g_main_current_source();
        c->times.push_back(source ? g_source_get_time(source) : g_get_monotonic_time());
      }),
      &clock);
  bool late = false;
  const guint deadline = g_timeout_add(
      5000,
      [](gpointer flag) {
        *static_cast<bool *>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &late);
  while (clock.times.size() < count && !late)
    gtk_main_iteration_do(TRUE);
  if (!late) g_source_remove(deadline);
  g_signal_handler_disconnect(app.widgets.info, id);
  return clock.times;
}

// Milliseconds between consecutive times, sorted.
std::vector<double> sorted_gaps(const std::vector<gint64> &times) {
  std::vector<double> gaps;
  for (size_t i = 1; i < times.size(); ++i)
    gaps.push_back((times[i] - times[i - 1]) / 1000.0);
  std::sort(gaps.begin(), gaps.end());
  return gaps;
}

// The slider sets how often the real timer steps, both before playback and while it runs. A
// timeout never fires early, so no gap is shorter than the period; the middle gap stays well
// below the next slider value's period.
TEST_F(Playback, SliderSetsTheTimeBetweenGenerations) {
  struct Case {
    double seconds;
    double period_ms;
  } cases[] = {{0.1, 100}, {0.3, 300}};
  run("play");
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "slider at " << c.seconds);
    gtk_range_set_value(GTK_RANGE(app.widgets.speed_scale), c.seconds);
    const std::vector<gint64> times = tick_times(5);
    ASSERT_EQ(times.size(), 5u) << "playback stopped stepping";
    const std::vector<double> gaps = sorted_gaps(times);
    EXPECT_GE(gaps.front(), c.period_ms - 0.01);
    EXPECT_LE(gaps[gaps.size() / 2], c.period_ms * 1.5);
  }
  run("play");
}

// The step is base^exponent: the base field and [ and ] set it, and the label reads it as the
// control does ("Step 100", then "Step 10^3"), within 2^40 generations in every base.
TEST_F(Playback, TheStepIsItsBaseToItsExponent) {
  EXPECT_EQ(max_step_shift(2), 40);
  EXPECT_EQ(max_step_shift(3), 25);
  EXPECT_EQ(max_step_shift(10), 12);
  // The base the user sets is kept in the preferences, and the default is not written.
  g_autofree char *preferences =
      g_build_filename(app.persistence.library_dir.get(), kPreferencesFileName, nullptr);
  auto kept_base = [&] {
    int theme = 0, tour_seen = 0, base = 0;
    EXPECT_TRUE(read_preferences(preferences, &theme, &tour_seen, nullptr, &base));
    return base;
  };
  set_step_base(10);
  EXPECT_EQ(app.playback.step_base, 10);
  EXPECT_EQ(kept_base(), 10);
  const struct {
    int shift;
    const char *text;
    uint64_t generations;
  } steps[] = {{0, "Step 1", 1},
               {2, "Step 100", 100},
               {3, "Step 10^3", 1000},
               {12, "Step 10^12", 1'000'000'000'000},
               {13, "Step 10^12", 1'000'000'000'000}};
  for (const auto &s : steps) {
    SCOPED_TRACE(s.text);
    set_step_shift(s.shift);
    g_autofree char *text = step_text(app.playback.step_shift);
    EXPECT_STREQ(text, s.text);
    EXPECT_EQ(step_generations(), s.generations);
  }
  set_step_shift(1);
  events::key(app.widgets.main_window, GDK_KEY_bracketright);
  EXPECT_EQ(step_generations(), 100u) << "] raises the exponent";
  events::key(app.widgets.main_window, GDK_KEY_bracketleft);
  events::key(app.widgets.main_window, GDK_KEY_bracketleft);
  EXPECT_EQ(step_generations(), 1u);
  set_step_shift(3);
  set_step_base(2);  // the exponent stays
  EXPECT_EQ(step_generations(), 8u);
  EXPECT_EQ(kept_base(), 0);
  set_step_shift(0);
}

// At a Duration of 0 each tick steps as long as its frame allows: more generations than ticks.
// An exported canvas keeps the Duration of 0 when it is imported again.
TEST_F(Playback, DurationZeroPlaysAsFastAsTheFramesAllow) {
  gtk_range_set_value(GTK_RANGE(app.widgets.speed_scale), 0);
  EXPECT_EQ(app.e.speed, kAsFastAsPossible);
  EXPECT_EQ(label_text(app.widgets.speed_label), "Duration (seconds) · 0.00");
  life_set(&app.e, 1, 1, 1);
  life_set(&app.e, 2, 1, 1);
  life_set(&app.e, 3, 1, 1);
  tick_costs = {};
  run("play");
  ASSERT_TRUE(run_until([] { return tick_costs.ticks >= 3; }));
  run("play");
  EXPECT_GT(app.e.generation, tick_costs.ticks);

  g_autofree char *folder = g_dir_make_tmp("duration-XXXXXX", nullptr);
  ASSERT_NE(folder, nullptr);
  g_autofree char *path = g_build_filename(folder, "fast.life.json", nullptr);
  ASSERT_TRUE(export_file(path, nullptr));
  gtk_range_set_value(GTK_RANGE(app.widgets.speed_scale), 0.5);
  EXPECT_DOUBLE_EQ(app.e.speed, 2);
  ASSERT_TRUE(import_file(path, nullptr));
  EXPECT_EQ(app.e.speed, kAsFastAsPossible);
  EXPECT_EQ(gtk_range_get_value(GTK_RANGE(app.widgets.speed_scale)), 0);
  EXPECT_EQ(label_text(app.widgets.speed_label), "Duration (seconds) · 0.00");
  g_unlink(path);
  g_rmdir(folder);
  // The imported canvas became the baseline; the next test starts from the first one.
  reset_app();
  set_baseline_of_canvas();
}
