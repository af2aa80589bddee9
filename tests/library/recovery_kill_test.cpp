// The recovery copy survives SIGKILL at any moment: the real program runs a busy wrapped chart
// under the X server with private folders, is killed again and again, and after every kill its
// recovery copy must load and must not go back to an earlier generation than the last one seen.
// The Start button is clicked through the X server (XTest), as a user's click arrives.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <future>
#include <random>
#include <vector>

#include "gui_harness.h"
#include "local_storage.h"
#include "storage_test_util.h"

// Last: Xlib's macros (None, True, Status) would clash with the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
// clang-format on

namespace {

constexpr int kKills = 52;
constexpr int32_t kChartSide = 256;
constexpr double kDensity = 0.35;
constexpr double kSpeed = 10;

const char *program_path = nullptr;

// The private folders of one program: home, data directory and library folder.
struct Home {
  TempDir root;
  std::string data_home = root.file("data");
  std::string data_dir = data_home + "/quorvane";
  std::string library = root.file("library");
  std::string recovery = data_dir + "/canvas.life.json";
  std::string session = data_dir + "/session.json";

  // A 256 × 256 wrapped chart at 35 % and speed 10, already saved as the recovery copy; the
  // tour counts as seen so that nothing covers the window.
  void prepare() const {
    ASSERT_TRUE(ensure_folder(data_dir.c_str()));
    ASSERT_TRUE(ensure_folder(library.c_str()));
    TestEngine engine;
    ASSERT_EQ(life_borders(engine.get(), 1, kChartSide, kChartSide), 1);
    engine->wrap = 1;
    engine->speed = kSpeed;
    std::srand(11);
    life_random_region(engine.get(), 0, 0, kChartSide, kChartSide, kDensity);
    ASSERT_TRUE(life_write(engine.get(), recovery.c_str(), nullptr));
    const std::string preferences = library + "/preferences.json";
    ASSERT_TRUE(g_file_set_contents(preferences.c_str(), "{\"theme\":\"Dark\",\"tour_seen\":true}",
                                    -1, nullptr));
  }
  void export_to_environment() const {
    g_setenv("HOME", root.path.c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", data_home.c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", root.file("config").c_str(), TRUE);
    g_setenv("LIFE_DATA_DIR", library.c_str(), TRUE);
  }
};

// What the folders held right after a kill, and what checking it found.
struct Snapshot {
  std::string recovery, session;
  bool recovery_read = false, session_present = false;
};
struct Verdict {
  std::string problem;  // empty when both files are sound
  uint64_t generation = 0;
};

Snapshot take_snapshot(const Home &home) {
  Snapshot shot;
  g_autofree char *text = nullptr;
  gsize length = 0;
  if (g_file_get_contents(home.recovery.c_str(), &text, &length, nullptr)) {
    shot.recovery.assign(text, length);
    shot.recovery_read = true;
  }
  g_clear_pointer(&text, g_free);
  if (g_file_get_contents(home.session.c_str(), &text, &length, nullptr)) {
    shot.session.assign(text, length);
    shot.session_present = true;
  }
  return shot;
}

// The recovery copy must be a document the reader accepts; the session, once written, must be
// a complete session. Run on a worker thread while the next program starts.
Verdict check(const Snapshot &shot) {
  Verdict verdict;
  if (!shot.recovery_read) {
    verdict.problem = "no recovery copy";
    return verdict;
  }
  if (shot.recovery.find('\0') != std::string::npos) {
    verdict.problem = "a NUL byte in the recovery copy";
    return verdict;
  }
  TestEngine engine;
  g_autoptr(GError) error = nullptr;
  if (!life_load_json(engine.get(), shot.recovery.c_str(), &error)) {
    verdict.problem = std::string("the recovery copy does not load: ") + error->message;
    return verdict;
  }
  if (engine->cols != kChartSide || !engine->wrap) verdict.problem = "a different canvas";
  verdict.generation = engine->generation;
  if (shot.session_present) {
    g_autoptr(JsonParser) parser = json_parser_new();
    if (!parse_json_text(parser, shot.session.c_str(), shot.session.size(), nullptr) ||
        !JSON_NODE_HOLDS_OBJECT(json_parser_get_root(parser))) {
      verdict.problem = "an incomplete session file";
    }
  }
  return verdict;
}

// The visible top-level window titled "Tessaloom" and its origin on the screen.
bool find_window(Display *display, int *x, int *y) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  bool found = false;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return false;
  for (unsigned i = 0; i < count && !found; i++) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) ||
        attributes.map_state != IsViewable) {
      continue;
    }
    char *name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      if (std::strcmp(name, "Tessaloom") == 0) {
        Window child;
        found = XTranslateCoordinates(display, children[i], root, 0, 0, x, y, &child);
      }
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

void click(Display *display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
}

// Where the Start button's centre lies in the window: measured on the same window built in
// this process from the same files, then hidden.
void start_button_offset(int *x, int *y) {
  Home home;
  home.prepare();
  home.export_to_environment();
  static char arg0[] = "tessaloom";
  static char *argv[] = {arg0, nullptr};
  app_start(1, argv);
  ASSERT_TRUE(gui::run_until([] {
    return app.cursor_placed && gtk_widget_get_mapped(app.play) &&
           gtk_widget_get_allocated_width(app.play) > 1;
  }));
  ASSERT_TRUE(gtk_widget_translate_coordinates(
      app.play, app.main_window, gtk_widget_get_allocated_width(app.play) / 2,
      gtk_widget_get_allocated_height(app.play) / 2, x, y));
  pause_life();
  app.recovery_path.reset();  // this window writes nothing more
  gtk_widget_hide(app.main_window);
  gui::pump();
}

using Clock = std::chrono::steady_clock;

// Discards the file events seen so far.
void drain(int watch) {
  char buffer[4096];
  while (read(watch, buffer, sizeof buffer) > 0) {
  }
}

TEST(RecoveryUnderKill, EveryKillLeavesALoadableCopyThatNeverGoesBack) {
  ASSERT_NE(program_path, nullptr);
  int button_x = 0, button_y = 0;
  start_button_offset(&button_x, &button_y);
  Display *display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);

  Home home;
  home.prepare();
  home.export_to_environment();
  g_setenv("ASAN_OPTIONS", "detect_leaks=0", TRUE);
  const unsigned seed = unsigned(std::time(nullptr));
  std::mt19937 rng(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  const uint64_t first = check(take_snapshot(home)).generation;
  std::vector<std::future<Verdict>> verdicts;
  int during_start = 0, during_write = 0;
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, home.data_dir.c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO),
            0);
  for (int round = 0; round < kKills; round++) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      execl(program_path, program_path, static_cast<char *>(nullptr));
      _exit(127);
    }
    const auto spawned = Clock::now();
    // One kill in four lands somewhere in the start-up: reading the files, building the window.
    const bool at_start = std::uniform_int_distribution<int>(0, 3)(rng) == 0;
    if (at_start) {
      g_usleep(std::uniform_int_distribution<int>(0, 500'000)(rng));
      during_start++;
    } else {
      int x = 0, y = 0;
      bool shown = false;
      while (!(shown = find_window(display, &x, &y)) &&
             Clock::now() - spawned < std::chrono::seconds(20))
        g_usleep(5000);
      ASSERT_TRUE(shown) << "the program never showed its window";
      g_usleep(50'000);  // its first frame
      click(display, x + button_x, y + button_y);
      if (std::uniform_int_distribution<int>(0, 1)(rng) == 0) {
        g_usleep(std::uniform_int_distribution<int>(100'000, 500'000)(rng));
      } else {
        // Within two milliseconds of a file in the data directory being created, written or
        // renamed: the moments a save that is not atomic would leave a broken file.
        drain(watch);
        pollfd ready{watch, POLLIN, 0};
        poll(&ready, 1, 1500);
        g_usleep(std::uniform_int_distribution<int>(0, 2000)(rng));
        during_write++;
      }
    }
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the program ended by itself, status " << status;
    verdicts.push_back(std::async(std::launch::async, check, take_snapshot(home)));
  }
  uint64_t last = first;
  int kills = 0, advanced = 0;
  for (auto &pending : verdicts) {
    const Verdict verdict = pending.get();
    kills++;
    EXPECT_EQ(verdict.problem, "") << "after kill " << kills;
    EXPECT_GE(verdict.generation, last) << "kill " << kills << " went back in time";
    if (verdict.generation > last) advanced++;
    last = std::max(last, verdict.generation);
  }
  XCloseDisplay(display);
  close(watch);
  std::printf(
      "%d kills (%d during start-up, %d as a file was written); playback advanced before "
      "%d of them; last generation %llu\n",
      kills, during_start, during_write, advanced, static_cast<unsigned long long>(last));
  EXPECT_EQ(kills, kKills);
  // The clicks must really have started playback in several runs, or little was tested.
  EXPECT_GE(advanced, 3);
}

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) program_path = argv[1];
  return RUN_ALL_TESTS();
}
