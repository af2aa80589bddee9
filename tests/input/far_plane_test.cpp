// The canvas far out on a held plane: Fit, drawing, the pointer's cell in the status row,
// painting, selecting, copy and paste and Select All at coordinates beyond the 32-bit plane.
#include <clocale>
#include <cmath>

#include "commands.h"
#include "input_fixture.h"
#include "playback.h"
#include "view.h"

namespace {

using WideCell = std::pair<int64_t, int64_t>;
using WideCells = std::set<WideCell>;

constexpr int64_t kFar = int64_t{1} << 40;
constexpr int64_t kEdge = int64_t{1} << 62;

// The canvas pixel of a cell's centre under a view that Fit centred on the box's centre (given
// twice, so that it is a whole number), worked out here in long double from the canvas size.
struct Framed {
  long double twice_cx, twice_cy;
  double x(int64_t i) const {
    const double w = gtk_widget_get_allocated_width(app.widgets.canvas);
    return double(w / 2 + ((2.0L * i + 1) - twice_cx) / 2 * app.view.scale);
  }
  double y(int64_t j) const {
    const double h = gtk_widget_get_allocated_height(app.widgets.canvas);
    return double(h / 2 + ((2.0L * j + 1) - twice_cy) / 2 * app.view.scale);
  }
};

Framed framed(int64_t min_x, int64_t max_x, int64_t min_y, int64_t max_y) {
  return {static_cast<long double>(min_x) + static_cast<long double>(max_x) + 1,
          static_cast<long double>(min_y) + static_cast<long double>(max_y) + 1};
}

// The label's text with the locale's digit grouping taken out.
std::string plain(GtkWidget *label) {
  std::string text = gui::label_text(label);
  const std::string sep = std::localeconv()->thousands_sep;
  if (sep.empty()) return text;
  for (size_t at; (at = text.find(sep)) != std::string::npos;)
    text.erase(at, sep.size());
  return text;
}

WideCells live_in(const CellBounds &box) {
  WideCells out;
  life_each_live_in(&app.e, box, [&](int64_t x, int64_t y) { out.insert({x, y}); });
  return out;
}

class FarPlane : public InputTest {
 protected:
  void TearDown() override {
    life_destroy(&app.e);
    life_init(&app.e);
    gui::reset_app();
    InputTest::TearDown();
  }
};

// Cells 2^40 and 2^62 out: Fit zooms out past 1:2^30 (the 32-bit plane's limit) until both are
// in view, each lighting the pixel the frame puts it at.
TEST_F(FarPlane, FitBringsCellsFarBeyondThe32BitPlaneIntoView) {
  life_set(&app.e, kFar, -kFar, 1);
  life_set(&app.e, -kEdge, kEdge, 1);
  gui::run("fit");
  const double w = gtk_widget_get_allocated_width(app.widgets.canvas);
  const double h = gtk_widget_get_allocated_height(app.widgets.canvas);
  // The box with its margin is 2^62 + 2^40 + 17 cells wide and 2^62 + 2^40 + 17 tall.
  const long double side = std::ldexp(1.0L, 62) + std::ldexp(1.0L, 40) + 17;
  EXPECT_LE(side * app.view.scale, std::min(w, h));
  EXPECT_GT(side * app.view.scale * 2, std::min(w, h)) << "the next rung up fits too";
  const int shift = int(std::lround(-std::log2(app.view.scale)));
  EXPECT_EQ(gui::label_text(app.widgets.zoom_label), "1:2^" + std::to_string(shift));
  const Framed f = framed(-kEdge, kFar, -kFar, kEdge);
  gui::Render r(app.widgets.canvas);
  for (WideCell c : {WideCell{kFar, -kFar}, WideCell{-kEdge, kEdge}}) {
    SCOPED_TRACE(testing::Message() << c.first << ", " << c.second);
    // The pixel holding the cell's block is lit, give or take the pixel that framing rounds
    // the view by; pixels around it are not.
    const double x = std::floor(f.x(c.first)) + 0.5, y = std::floor(f.y(c.second)) + 0.5;
    int lit = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        lit += gui::near(r.at(x + dx, y + dy), gui::dark::kAccent);
    EXPECT_GE(lit, 1);
    EXPECT_TRUE(gui::near(r.at(x + 3, y + 3), gui::dark::kBackground));
    EXPECT_TRUE(gui::near(r.at(x - 3, y - 3), gui::dark::kBackground));
  }
}

// A glider flown past the 32-bit edge by single steps is held as a plane beyond it; Fit then
// shows each of its cells as a square, and the pointer's cell reads in the status row.
TEST_F(FarPlane, AGliderPastThe32BitEdgeIsFramedAndPointedAt) {
  const int64_t start = int64_t{INT32_MAX} - 20;
  for (auto [x, y] : std::vector<WideCell>{{1, 0}, {2, 1}, {0, 2}, {1, 2}, {2, 2}})
    life_set(&app.e, start + x, start + y, 1);
  life_run(&app.e, 160);  // 40 cells on each axis
  ASSERT_TRUE(life_beyond_32_bits(&app.e));
  CellBounds box{};
  ASSERT_TRUE(life_live_bounds(&app.e, &box));
  EXPECT_EQ(box.min_x, start + 40);
  EXPECT_EQ(box.max_y, start + 42);
  gui::run("fit");
  EXPECT_GE(app.view.scale, kMinScale);
  const Framed f = framed(box.min_x, box.max_x, box.min_y, box.max_y);
  gui::Render r(app.widgets.canvas);
  const WideCells glider = live_in(box);
  ASSERT_EQ(glider.size(), 5u);
  for (int64_t y = box.min_y; y <= box.max_y; ++y) {
    for (int64_t x = box.min_x; x <= box.max_x; ++x) {
      const bool alive = glider.count({x, y});
      EXPECT_TRUE(
          gui::near(r.at(f.x(x), f.y(y)), alive ? gui::dark::kAccent : gui::dark::kBackground))
          << x << ", " << y;
    }
  }
  events::motion(app.widgets.canvas, f.x(box.min_x + 1), f.y(box.max_y));
  EXPECT_EQ(plain(app.widgets.where),
            std::to_string(box.min_x + 1) + ", " + std::to_string(box.max_y));
}

// At 2^40 the pointer paints, selects (with the size in the status row), copies, pastes and
// Select All takes the cells where they are; nothing lands on the 32-bit plane.
TEST_F(FarPlane, ThePointerAndTheKeysEditCellsAt2To40) {
  life_set(&app.e, kFar, -kFar, 1);
  life_set(&app.e, kFar + 9, -kFar + 9, 1);
  gui::run("fit");
  ASSERT_GE(app.view.scale, kMinEditScale);
  const Framed f = framed(kFar, kFar + 9, -kFar, -kFar + 9);
  auto at = [&](int64_t dx, int64_t dy) { return std::pair{f.x(kFar + dx), f.y(-kFar + dy)}; };

  // A paint stroke from (2, 3) to (4, 3).
  auto [x0, y0] = at(2, 3);
  auto [x1, y1] = at(4, 3);
  events::button(app.widgets.canvas, GDK_BUTTON_PRESS, x0, y0, 1);
  events::motion(app.widgets.canvas, x1, y1);
  events::button(app.widgets.canvas, GDK_BUTTON_RELEASE, x1, y1, 1);
  const CellBounds far_box{kFar - 100, -kFar - 100, kFar + 100, -kFar + 100};
  WideCells expected = {{kFar, -kFar}, {kFar + 9, -kFar + 9}};
  for (int64_t dx = 2; dx <= 4; ++dx)
    expected.insert({kFar + dx, -kFar + 3});
  EXPECT_EQ(live_in(far_box), expected);
  EXPECT_EQ(life_population(&app.e), expected.size()) << "no cell anywhere else";

  // A Shift drag selects (3, 3) and (4, 3); the status row gives the pointer's cell and the size.
  auto [sx, sy] = at(3, 3);
  events::button(app.widgets.canvas, GDK_BUTTON_PRESS, sx, sy, 1, GDK_SHIFT_MASK);
  events::motion(app.widgets.canvas, x1, y1, GDK_SHIFT_MASK);
  events::button(app.widgets.canvas, GDK_BUTTON_RELEASE, x1, y1, 1, GDK_SHIFT_MASK);
  events::motion(app.widgets.canvas, x1, y1);
  EXPECT_TRUE(life_is_selected(&app.e, kFar + 3, -kFar + 3));
  EXPECT_TRUE(life_is_selected(&app.e, kFar + 4, -kFar + 3));
  EXPECT_EQ(plain(app.widgets.where),
            std::to_string(kFar + 4) + ", " + std::to_string(-kFar + 3) + "   ·   2 × 1, 2 cells");

  // Copied, and pasted centred on the cursor there: the cursor goes where the pointer clicks.
  EXPECT_TRUE(key(GDK_KEY_c, GDK_CONTROL_MASK));
  app.e.cursor_x = kFar + 6;
  app.e.cursor_y = -kFar + 6;
  EXPECT_TRUE(key(GDK_KEY_v, GDK_CONTROL_MASK));
  expected.insert({kFar + 5, -kFar + 6});
  expected.insert({kFar + 6, -kFar + 6});
  EXPECT_EQ(live_in(far_box), expected);
  EXPECT_EQ(life_population(&app.e), expected.size());

  // Select All selects every live cell at its own coordinates.
  gui::run("select-all");
  EXPECT_EQ(selected_count(app.e), int64_t(expected.size()));
  for (auto [x, y] : expected)
    EXPECT_TRUE(life_is_selected(&app.e, x, y)) << x << ", " << y;
  EXPECT_EQ(plain(app.widgets.where), std::to_string(kFar + 4) + ", " + std::to_string(-kFar + 3) +
                                          "   ·   10 × 10, 7 cells");
}

// A Ctrl drag carries the selection there by the cells the pointer moved, as one undo entry.
TEST_F(FarPlane, ADragMoveCarriesASelectionAt2To62) {
  life_set(&app.e, -kEdge, kEdge, 1);
  life_set(&app.e, -kEdge + 6, kEdge + 6, 1);
  gui::run("fit");
  life_select(&app.e, -kEdge, kEdge);
  const Framed f = framed(-kEdge, -kEdge + 6, kEdge, kEdge + 6);
  events::button(app.widgets.canvas, GDK_BUTTON_PRESS, f.x(-kEdge), f.y(kEdge), 1,
                 GDK_CONTROL_MASK);
  events::motion(app.widgets.canvas, f.x(-kEdge + 2), f.y(kEdge + 1), GDK_CONTROL_MASK);
  EXPECT_EQ(gui::label_text(app.widgets.status), "Moving the selected cells by 2, 1.");
  {
    // The preview: the carried live cell where it would land, selected there.
    gui::Render r(app.widgets.canvas);
    const gui::Rgb landing =
        gui::blend(gui::dark::kSelectionFill,
                   gui::blend(gui::dark::kPreview, gui::dark::kBackground, 0.65), 0.3);
    EXPECT_TRUE(gui::near(r.at(f.x(-kEdge + 2), f.y(kEdge + 1)), landing))
        << r.at(f.x(-kEdge + 2), f.y(kEdge + 1));
  }
  events::button(app.widgets.canvas, GDK_BUTTON_RELEASE, f.x(-kEdge + 2), f.y(kEdge + 1), 1,
                 GDK_CONTROL_MASK);
  EXPECT_EQ(live_in({-kEdge - 10, kEdge - 10, -kEdge + 10, kEdge + 10}),
            (WideCells{{-kEdge + 2, kEdge + 1}, {-kEdge + 6, kEdge + 6}}));
  EXPECT_TRUE(life_is_selected(&app.e, -kEdge + 2, kEdge + 1));
  key(GDK_KEY_z, GDK_CONTROL_MASK);
  EXPECT_TRUE(life_alive(&app.e, -kEdge, kEdge));
  EXPECT_FALSE(life_alive(&app.e, -kEdge + 2, kEdge + 1));
}

// Generate fills the cells in view there, not the 32-bit plane's edge they were once clamped to;
// zoomed out so far that a fill would take too long, it asks to zoom in.
TEST_F(FarPlane, GenerateFillsTheCellsInViewFarOut) {
  life_set(&app.e, kFar, -kFar, 1);
  gui::run("fit");
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(app.widgets.density), 50);
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  view_cell(0, 0, &left, &top);
  view_cell(gtk_widget_get_allocated_width(app.widgets.canvas) - 1,
            gtk_widget_get_allocated_height(app.widgets.canvas) - 1, &right, &bottom);
  ASSERT_GT(left, INT32_MAX);
  gui::run("random");
  const uint64_t population = life_population(&app.e);
  EXPECT_GT(population, uint64_t(right - left + 1) * uint64_t(bottom - top + 1) / 4);
  CellBounds box{};
  ASSERT_TRUE(life_live_bounds(&app.e, &box));
  EXPECT_GE(box.min_x, left);
  EXPECT_LE(box.max_x, right);
  EXPECT_GE(box.min_y, top);
  EXPECT_LE(box.max_y, bottom);

  life_set(&app.e, -kEdge, kEdge, 1);
  gui::run("fit");
  gui::run("random");
  EXPECT_EQ(life_population(&app.e), population + 1) << "nothing generated";
  EXPECT_EQ(gui::label_text(app.widgets.status), kZoomInMessage);
}

// Far out the wheel zooms about the pointer's cell all the way down to 1:2^62 and back without
// losing it, panning keeps counting cells, and the arrow keys move the cursor there.
TEST_F(FarPlane, ZoomPanAndCursorKeepTheirCellsFarOut) {
  life_set(&app.e, kEdge, -kEdge, 1);
  life_set(&app.e, kEdge + 4, -kEdge + 4, 1);
  gui::run("fit");
  const Framed f = framed(kEdge, kEdge + 4, -kEdge, -kEdge + 4);
  const double x = f.x(kEdge + 1), y = f.y(-kEdge + 3);
  const std::string cell = std::to_string(kEdge + 1) + ", " + std::to_string(-kEdge + 3);
  events::motion(app.widgets.canvas, x, y);
  ASSERT_EQ(plain(app.widgets.where), cell);
  events::scroll(app.widgets.canvas, GDK_SCROLL_SMOOTH, x, y, 1e6);  // to 2 pixels a cell
  events::scroll(app.widgets.canvas, GDK_SCROLL_SMOOTH, x, y, 1e6);  // down the ladder
  EXPECT_EQ(gui::label_text(app.widgets.zoom_label), "1:2^62");
  events::scroll(app.widgets.canvas, GDK_SCROLL_SMOOTH, x, y, -1e6);
  events::scroll(app.widgets.canvas, GDK_SCROLL_SMOOTH, x, y, -1e6);
  EXPECT_EQ(app.view.scale, kMaxScale);
  events::motion(app.widgets.canvas, x + 1, y);
  events::motion(app.widgets.canvas, x, y);
  EXPECT_EQ(plain(app.widgets.where), cell);

  // A middle-button drag of 10 cells to the left shows the cell 10 to the right there.
  const double s = app.view.scale;
  events::button(app.widgets.canvas, GDK_BUTTON_PRESS, x, y, 2);
  events::motion(app.widgets.canvas, x - 10 * s, y);
  events::button(app.widgets.canvas, GDK_BUTTON_RELEASE, x - 10 * s, y, 2);
  events::motion(app.widgets.canvas, x, y);
  EXPECT_EQ(plain(app.widgets.where),
            std::to_string(kEdge + 11) + ", " + std::to_string(-kEdge + 3));

  app.e.cursor_x = INT64_MAX - 1;
  app.e.cursor_y = -kEdge;
  key(GDK_KEY_Right);
  key(GDK_KEY_Right);
  key(GDK_KEY_Up);
  EXPECT_EQ(app.e.cursor_x, INT64_MAX) << "the plane's edge stops the cursor";
  EXPECT_EQ(app.e.cursor_y, -kEdge - 1);
  // The view followed the cursor: its cell is on the canvas.
  const double cx = view_x(app.e.cursor_x), cy = view_y(app.e.cursor_y);
  EXPECT_GE(cx, 0);
  EXPECT_LE(cx, gtk_widget_get_allocated_width(app.widgets.canvas));
  EXPECT_GE(cy, 0);
  EXPECT_LE(cy, gtk_widget_get_allocated_height(app.widgets.canvas));
}

}  // namespace
