// The canvas view: colours, zoom, framing and the pixels draw_board paints.
#include <set>

#include "gui_harness.h"

using namespace gui;

namespace {

using Cell = std::pair<int32_t, int32_t>;

class CanvasView : public WindowTest {
 protected:
  void TearDown() override {
    // Give the canvas back its real allocation after tests that force one.
    reallocate(app.widgets.canvas);
    WindowTest::TearDown();
  }
  static void allocate_canvas(int w, int h) { allocate(app.widgets.canvas, w, h); }
  // An exact view: cell (i, j) starts at (origin + i s, origin + j s). With the default whole
  // origin cell edges fall on pixel edges; with 100.5 a 1-pixel line on an edge fills one
  // pixel column.
  static void set_view(double scale, double origin = 100) {
    app.view.scale = scale;
    app.view.offset_x = origin;
    app.view.offset_y = origin;
  }
  static void empty_board() {
    life_clear(&app.e);
    app.view.cursor_shown = 0;
  }
};

TEST_F(CanvasView, ColorSetsTheActiveThemesPaletteEntry) {
  struct Case {
    int theme, index;
    double r, g, b;
  } cases[] = {
      {0, kBackground, 0x09, 0x11, 0x11},
      {0, kAccent, 0x73, 0xE8, 0xB0},
      {1, kCursorColor, 0, 0, 0xFF},
      {2, kPreviewColor, 0x9D, 0x6B, 0x36},
  };
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t *cr = cairo_create(surface);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "theme " << c.theme << " index " << c.index);
    app.view.theme = c.theme;
    color(cr, c.index, 0.3);
    double r, g, b, a;
    ASSERT_EQ(cairo_pattern_get_rgba(cairo_get_source(cr), &r, &g, &b, &a), CAIRO_STATUS_SUCCESS);
    EXPECT_DOUBLE_EQ(r, c.r / 255);
    EXPECT_DOUBLE_EQ(g, c.g / 255);
    EXPECT_DOUBLE_EQ(b, c.b / 255);
    EXPECT_DOUBLE_EQ(a, 0.3);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

TEST_F(CanvasView, WheelZoomsAboutThePointerAndKeepsTheBoardPointUnderIt) {
  const double px = 301.5, py = 207.25;
  const double board_x = (px - app.view.offset_x) / app.view.scale,
               board_y = (py - app.view.offset_y) / app.view.scale;
  events::scroll(app.widgets.canvas, GDK_SCROLL_UP, px, py);
  EXPECT_DOUBLE_EQ(app.view.scale, 12 * 1.15);
  EXPECT_EQ(label_text(app.widgets.zoom_label), "114%");
  EXPECT_NEAR((px - app.view.offset_x) / app.view.scale, board_x, 1e-9);
  EXPECT_NEAR((py - app.view.offset_y) / app.view.scale, board_y, 1e-9);
  events::scroll(app.widgets.canvas, GDK_SCROLL_DOWN, px, py);
  EXPECT_NEAR(app.view.scale, 12, 1e-12);
  // Smooth scrolling zooms by the negated vertical delta; sideways scrolling changes nothing.
  events::scroll(app.widgets.canvas, GDK_SCROLL_SMOOTH, px, py, -2);
  EXPECT_NEAR(app.view.scale, 12 * 1.15 * 1.15, 1e-9);
  const double before = app.view.scale;
  events::scroll(app.widgets.canvas, GDK_SCROLL_LEFT, px, py);
  EXPECT_DOUBLE_EQ(app.view.scale, before);
}

// "+" and "−" multiply the scale by 1.2 down to 2 pixels a cell, then halve it down to one
// pixel for 2^30 × 2^30 cells; the label shows the ratio of a pixel to cells below 2.
TEST_F(CanvasView, ZoomButtonsWalkTheLadder) {
  struct Case {
    int minus, plus;
    const char *label;
    double scale;
  } cases[] = {
      {0, 1, "120%", 12 * 1.2},
      {1, 0, "83%", 12 / 1.2},
      {0, 30, "400%", 48},
      {10, 0, "16%", 2},  // 12 / 1.2^9 is 2.3: the tenth stops at 2
      {11, 0, "1:1", 1},
      {12, 0, "1:2", 0.5},
      {15, 0, "1:16", 1.0 / 16},
      {20, 0, "1:512", 1.0 / 512},
      {21, 0, "1:1024", 1.0 / 1024},
      {22, 0, "1:2^11", 1.0 / 2048},
      {60, 0, "1:2^30", std::ldexp(1, -30)},
      {60, 30, "1:1", 1},
      {60, 31, "16%", 2},
      {60, 32, "20%", 2.4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.minus << " × minus, then " << c.plus << " × plus");
    reset_app();
    // A view whose centre is not a cell corner, so that zooming about any other point shows.
    app.view.offset_x -= 31.25;
    app.view.offset_y += 17.5;
    const double cx = gtk_widget_get_allocated_width(app.widgets.canvas) / 2.0;
    const double cy = gtk_widget_get_allocated_height(app.widgets.canvas) / 2.0;
    const double board_x = (cx - app.view.offset_x) / app.view.scale;
    const double board_y = (cy - app.view.offset_y) / app.view.scale;
    for (int i = 0; i < c.minus; ++i)
      run("minus");
    for (int i = 0; i < c.plus; ++i)
      run("plus");
    EXPECT_EQ(label_text(app.widgets.zoom_label), c.label);
    EXPECT_NEAR(app.view.scale, c.scale, 1e-9);
    // In pixels: at 1:2^30 the offsets keep cell (0, 0) to about 1e-13 pixels, which is 1e-4
    // pixels back at one pixel a cell.
    EXPECT_NEAR(app.view.offset_x + board_x * app.view.scale, cx, 1e-3)
        << "zoomed about the centre";
    EXPECT_NEAR(app.view.offset_y + board_y * app.view.scale, cy, 1e-3);
  }
}

TEST_F(CanvasView, WheelStepsWalkTheLadderAndStopAtItsEnds) {
  // Huge smooth deltas stop at the ends of the continuous range, then go on rung by rung.
  events::scroll(app.widgets.canvas, GDK_SCROLL_SMOOTH, 10, 10, -1e6);
  EXPECT_EQ(app.view.scale, 48);
  events::scroll(app.widgets.canvas, GDK_SCROLL_SMOOTH, 10, 10, 1e6);
  EXPECT_EQ(app.view.scale, 2);
  events::scroll(app.widgets.canvas, GDK_SCROLL_DOWN, 10, 10);
  EXPECT_EQ(app.view.scale, 1);
  // Fractions of a step add up to one rung.
  events::scroll(app.widgets.canvas, GDK_SCROLL_SMOOTH, 10, 10, 0.6);
  EXPECT_EQ(app.view.scale, 1);
  events::scroll(app.widgets.canvas, GDK_SCROLL_SMOOTH, 10, 10, 0.6);
  EXPECT_EQ(app.view.scale, 0.5);
  events::scroll(app.widgets.canvas, GDK_SCROLL_SMOOTH, 10, 10, 1e6);
  EXPECT_EQ(app.view.scale, std::ldexp(1, -30));
  EXPECT_EQ(label_text(app.widgets.zoom_label), "1:2^30");
  events::scroll(app.widgets.canvas, GDK_SCROLL_SMOOTH, 10, 10, -3);
  EXPECT_EQ(app.view.scale, std::ldexp(1, -27));
  events::scroll(app.widgets.canvas, GDK_SCROLL_SMOOTH, 10, 10, -1e6);
  EXPECT_EQ(app.view.scale, 2) << "the ladder ends at the continuous range";
  // On a chart the ladder ends where the whole chart is one pixel.
  ASSERT_EQ(life_borders(&app.e, 1, 300, 40), 1);
  events::scroll(app.widgets.canvas, GDK_SCROLL_SMOOTH, 10, 10, 1e6);
  events::scroll(app.widgets.canvas, GDK_SCROLL_SMOOTH, 10, 10, 1e6);
  EXPECT_EQ(app.view.scale, 1.0 / 512);
}

// The scale Fit chose is the largest of the ladder at which the box fits: the next rung up
// would not.
void expect_largest_fitting_scale(int64_t box_w, int64_t box_h) {
  const double w = gtk_widget_get_allocated_width(app.widgets.canvas);
  const double h = gtk_widget_get_allocated_height(app.widgets.canvas);
  const double s = app.view.scale;
  EXPECT_LE(box_w * s, w);
  EXPECT_LE(box_h * s, h);
  const double up = s < 2 ? 2 * s : s;
  if (s < 2) {
    EXPECT_TRUE(box_w * up > w || box_h * up > h) << "a larger scale fits too";
  }
}

// A pattern far wider than the canvas at Fit: each pixel shows the block of cells its centre
// falls in, lit exactly when a cell of that block lives, the selection blended over it.
TEST_F(CanvasView, FitShowsAWidePatternAsItsBlocksAndNothingElse) {
  empty_board();
  std::srand(11);
  std::set<Cell> cells;
  for (int i = 0; i < 600; ++i)
    cells.insert({-1000 + std::rand() % 3000, -40 + std::rand() % 81});
  cells.insert({-1000, 0});
  cells.insert({1999, 0});
  for (auto [x, y] : cells)
    life_set(&app.e, x, y, 1);
  life_select(&app.e, 1500, 30);
  run("fit");
  const int64_t box_w = 3000 + 16, box_h = 81 + 16;
  expect_largest_fitting_scale(box_w, box_h);
  ASSERT_LT(app.view.scale, 1);
  const int shift = static_cast<int>(std::lround(-std::log2(app.view.scale)));
  const std::string ratio = "1:" + std::to_string(1 << shift);
  EXPECT_EQ(label_text(app.widgets.zoom_label), ratio);

  std::set<Cell> lit;
  for (auto [x, y] : cells)
    lit.insert({x >> shift, y >> shift});
  const Cell selected_block{1500 >> shift, 30 >> shift};
  Render r(app.widgets.canvas);
  int wrong = 0, shown = 0;
  for (int py = 0; py < r.height(); ++py) {
    for (int px = 0; px < r.width(); ++px) {
      int32_t x, y;
      view_cell(px + 0.5, py + 0.5, &x, &y);
      const Cell block{x >> shift, y >> shift};
      const Rgb under = lit.count(block) ? dark::kAccent : dark::kBackground;
      const Rgb expected =
          block == selected_block ? blend(dark::kSelectionFill, under, 0.3) : under;
      shown += under == dark::kAccent;
      if (!near(r.at(px, py), expected) && ++wrong <= 3)
        ADD_FAILURE() << "pixel " << px << ", " << py << ": " << r.at(px, py);
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(shown, 100);
}

TEST_F(CanvasView, FitShowsAWholeChartOfTheLargestSide) {
  empty_board();
  ASSERT_EQ(life_borders(&app.e, 1, 512, 512), 1);
  const double w = gtk_widget_get_allocated_width(app.widgets.canvas);
  const double h = gtk_widget_get_allocated_height(app.widgets.canvas);
  ASSERT_LT(h, 512) << "the default window shows less than 512 rows at one pixel a cell";
  struct Case {
    std::vector<Cell> cells;
    int64_t box;
  } cases[] = {{{}, 512}, {{{2, 2}, {509, 509}, {2, 509}, {509, 2}}, 508 + 16}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.cells.size() << " live cells");
    life_clear(&app.e);
    for (auto [x, y] : c.cells)
      life_set(&app.e, x, y, 1);
    run("fit");
    expect_largest_fitting_scale(c.box, c.box);
    EXPECT_EQ(label_text(app.widgets.zoom_label), "1:2");
    // The chart's border and its corner cells are all in view.
    EXPECT_GE(app.view.offset_x, 0);
    EXPECT_GE(app.view.offset_y, 0);
    EXPECT_LE(app.view.offset_x + 512 * app.view.scale, w);
    EXPECT_LE(app.view.offset_y + 512 * app.view.scale, h);
    Render r(app.widgets.canvas);
    for (auto [x, y] : c.cells)
      EXPECT_EQ(r.cell(x, y), dark::kAccent) << x << ", " << y;
  }
}

// The cursor stays a visible frame however small its cell is drawn.
TEST_F(CanvasView, CursorShowsAtEveryScale) {
  empty_board();
  app.view.cursor_shown = 1;
  app.e.cursor_x = 1000;
  app.e.cursor_y = -1000;
  for (double scale : {12.0, 2.0, 1.0 / 64, std::ldexp(1, -30)}) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    app.view.scale = scale;
    app.view.offset_x = 300 - 1000.5 * scale;  // the cursor cell's centre at (300, 200)
    app.view.offset_y = 200 + 999.5 * scale;
    Render r(app.widgets.canvas);
    const double half = std::max(scale, 6.0) / 2;
    EXPECT_EQ(r.at(300 - half + 1.5, 200), dark::kCursor);
    EXPECT_EQ(r.at(300 + half - 1.5, 200), dark::kCursor);
  }
}

TEST_F(CanvasView, FitFramesASingleCellAtTheLargestFitScale) {
  life_clear(&app.e);
  life_set(&app.e, 0, 0, 1);
  allocate_canvas(1000, 900);
  run("fit");
  EXPECT_EQ(app.view.scale, 28);
  EXPECT_EQ(label_text(app.widgets.zoom_label), "233%");
  EXPECT_DOUBLE_EQ(app.view.offset_x + 0.5 * app.view.scale, 500);  // cell (0, 0) centred
  EXPECT_DOUBLE_EQ(app.view.offset_y + 0.5 * app.view.scale, 450);
}

// The live cells' box widened by 8 cells on every side decides the scale, and the centre of
// the cells' own box is centred.
TEST_F(CanvasView, FitKeepsEightCellsAroundTheLiveCells) {
  struct Case {
    Cell first, last;
    double scale;  // by the wider box: 1000 / (34 + 16) or 900 / (44 + 16)
    double centre_x, centre_y;
  } cases[] = {
      {{0, 0}, {33, 0}, 20, 17, 0.5},
      {{-5, 10}, {-5, 53}, 15, -4.5, 32},
  };
  allocate_canvas(1000, 900);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "up to " << c.last.first << ", " << c.last.second);
    life_clear(&app.e);
    life_set(&app.e, c.first.first, c.first.second, 1);
    life_set(&app.e, c.last.first, c.last.second, 1);
    run("fit");
    EXPECT_DOUBLE_EQ(app.view.scale, c.scale);
    EXPECT_DOUBLE_EQ(app.view.offset_x + c.centre_x * app.view.scale, 500);
    EXPECT_DOUBLE_EQ(app.view.offset_y + c.centre_y * app.view.scale, 450);
  }
}

// The buttons beside the zoom percentage stay where they are whatever its width of text.
TEST_F(CanvasView, ZoomButtonsStayPutAsThePercentageChanges) {
  std::vector<GtkWidget *> plus, minus;
  find_buttons(app.widgets.main_window, "+", &plus);
  find_buttons(app.widgets.main_window, "\u2212", &minus);
  ASSERT_EQ(plus.size(), 1u);
  ASSERT_EQ(minus.size(), 1u);
  auto x_of = [](GtkWidget *widget) {
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    return a.x;
  };
  const int plus_x = x_of(plus[0]), minus_x = x_of(minus[0]);
  for (const char *command : {"minus", "plus", "plus"}) {
    const int times = 30;  // to 16 %, then to 400 % twice over
    for (int i = 0; i < times; ++i)
      run(command);
    reallocate(app.widgets.main_window);
    SCOPED_TRACE(label_text(app.widgets.zoom_label));
    EXPECT_EQ(x_of(plus[0]), plus_x);
    EXPECT_EQ(x_of(minus[0]), minus_x);
  }
}

TEST_F(CanvasView, FitOnAnEmptyBoardFramesTheWholeDenseArea) {
  life_clear(&app.e);
  allocate_canvas(800, 600);
  run("fit");
  EXPECT_DOUBLE_EQ(app.view.scale, 5);  // min(800 / 160, 600 / 100)
  EXPECT_DOUBLE_EQ(app.view.offset_x, 400 - 80 * 5);
  EXPECT_DOUBLE_EQ(app.view.offset_y, 300 - 50 * 5);
}

TEST_F(CanvasView, LiveCellsGridAndInsetFollowTheScale) {
  empty_board();
  life_set(&app.e, 2, 2, 1);
  const Rgb background = dark::kBackground, accent = dark::kAccent;
  struct Case {
    double scale;
    bool grid, inset;
  } cases[] = {
      {12, true, true}, {6, true, true}, {5.5, true, false}, {5, true, false}, {4.5, false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale);
    set_view(c.scale);
    Render r(app.widgets.canvas);
    const double cell_left = 100 + 2 * c.scale, cell_top = 100 + 2 * c.scale;
    EXPECT_EQ(r.at(cell_left + c.scale / 2, cell_top + c.scale / 2), accent);
    // The first pixel column of the live cell is left clear by the inset.
    EXPECT_EQ(r.at(cell_left, cell_top + c.scale / 2) == accent, !c.inset);
    // A grid line at x = 100 + 4 s through an empty cell.
    const double line_x = 100 + 4 * c.scale;
    EXPECT_EQ(r.at(line_x, cell_top + c.scale / 2) != background, c.grid);
  }
  app.view.show_grid = 0;
  set_view(12);
  Render r(app.widgets.canvas);
  EXPECT_EQ(r.at(100 + 4 * 12, 100 + 2.5 * 12), background) << "grid lines with the grid off";
}

TEST_F(CanvasView, SelectionCursorAndTourOutline) {
  empty_board();
  life_set(&app.e, 3, 3, 1);
  life_select(&app.e, 3, 3);
  life_select(&app.e, 5, 3);
  life_select(&app.e, -300, -300);  // off screen, held in the outside map
  app.view.cursor_shown = 1;
  app.e.cursor_x = 8;
  app.e.cursor_y = 3;
  app.view.tour_highlight = "Canvas";
  set_view(12);
  Render r(app.widgets.canvas);
  const Rgb background = dark::kBackground, accent = dark::kAccent;
  const Rgb selection = dark::kSelectionFill;
  EXPECT_TRUE(near(r.cell(5, 3), blend(selection, background, 0.3))) << r.cell(5, 3);
  EXPECT_TRUE(near(r.cell(3, 3), blend(selection, accent, 0.3))) << r.cell(3, 3);
  // The cursor: a 2-pixel outline 1 pixel inside its cell, the inside left alone.
  EXPECT_EQ(r.at(100 + 8 * 12 + 1.5, 100 + 3.5 * 12), dark::kCursor);
  EXPECT_EQ(r.cell(8, 3), background);
  // The tour outline 3 pixels inside the edge.
  EXPECT_EQ(r.at(3.5, r.height() / 2.0), accent);
  app.view.tour_highlight = "Pattern Library";
  EXPECT_NE(Render(app.widgets.canvas).at(3.5, r.height() / 2.0), accent);
}

TEST_F(CanvasView, PlacementPreviewIsCentredOnTheHoverCell) {
  empty_board();
  app.input.place_rows = rows_from({"O.O", ".O"});
  app.input.place_count = 2;
  app.view.hover_x = 10;
  app.view.hover_y = 10;
  set_view(12, 100.5);
  Render r(app.widgets.canvas);
  const Rgb background = dark::kBackground;
  const Rgb shown = blend(dark::kPreview, background, 0.65);
  // Width 3 and height 2 put the top-left at (10 − 1, 10 − 1).
  EXPECT_TRUE(near(r.cell(9, 9), shown)) << r.cell(9, 9);
  EXPECT_TRUE(near(r.cell(11, 9), shown));
  EXPECT_TRUE(near(r.cell(10, 10), shown));
  EXPECT_EQ(r.cell(10, 9), background);
  EXPECT_EQ(r.at(100 + 9 * 12 + 0.5, 100 + 9.5 * 12), dark::kPreview);  // outline
}

TEST_F(CanvasView, FiniteChartDrawsItsBorderAndNothingOutside) {
  empty_board();
  ASSERT_EQ(life_borders(&app.e, 1, 10, 8), 1);
  app.input.place_rows = rows_from({"OOOOO"});
  app.input.place_count = 1;
  app.view.hover_x = 10;  // the preview spans columns 8 to 12, the chart ends at 9
  app.view.hover_y = 2;
  app.view.show_grid = 0;
  set_view(12, 100.5);
  Render without_grid(app.widgets.canvas);
  EXPECT_EQ(without_grid.at(100.5, 150), dark::kMuted) << "border with the grid off";
  app.view.show_grid = 1;
  Render r(app.widgets.canvas);
  const Rgb background = dark::kBackground;
  const Rgb shown = blend(dark::kPreview, background, 0.65);
  EXPECT_TRUE(near(r.cell(9, 2), shown));
  EXPECT_EQ(r.cell(11, 2), background) << "preview cell outside the chart";
  // Where grid lines would continue beyond the chart there is only background.
  EXPECT_EQ(r.at(100 + 12 * 12, 100 + 5.5 * 12), background);
  EXPECT_EQ(r.at(100 + 5.5 * 12, 100 + 9 * 12), background);
  EXPECT_NE(r.at(100 + 5 * 12, 100 + 5.5 * 12), background) << "grid line inside the chart";
}

TEST_F(CanvasView, ZeroSizedCanvasIsQuiet) {
  allocate_canvas(0, 0);
  Render r(app.widgets.canvas);
  position_board(true, false);
  EXPECT_GT(app.view.scale, 0);
  app.view.scale = 2;
  zoom_at(1.2, 0, 0);
  app.view.offset_x = -30.5;
  app.view.offset_y = 13;
  const double s = app.view.scale;
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(app.widgets.density), 100);
  allocate_canvas(0, 0);
  run("random");
  EXPECT_EQ(life_population(&app.e), 1);  // a 1 × 1 region at the first visible cell
  EXPECT_TRUE(life_alive(&app.e, static_cast<int>(std::floor(30.5 / s)),
                         static_cast<int>(std::floor(-13 / s))));
}

}  // namespace

namespace {

using FarView = WindowTest;

TEST_F(FarView, ViewBeyondThe32BitPlaneReachesItsOwnCells) {
  // Panned so far that the first visible cell lies beyond the 32-bit plane: the view transform
  // gives that cell (its 32-bit form clamps instead of overflowing), and drawing and a random
  // fill of the cells in view stay quiet.
  app.view.scale = 12;
  app.view.offset_x = 1.2e13;
  app.view.offset_y = -1.2e13;
  int32_t x = 0, y = 0;
  view_cell(0, 0, &x, &y);
  EXPECT_EQ(x, INT32_MIN);
  EXPECT_EQ(y, INT32_MAX);
  int64_t far_x = 0, far_y = 0;
  view_cell(0, 0, &far_x, &far_y);
  EXPECT_EQ(far_x, -1'000'000'000'000);
  EXPECT_EQ(far_y, 1'000'000'000'000);
  Render r(app.widgets.canvas);
  EXPECT_EQ(r.at(r.width() / 2.0, r.height() / 2.0), dark::kBackground);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(app.widgets.density), 100);
  run("random");
  EXPECT_TRUE(life_alive(&app.e, far_x, far_y));
  EXPECT_FALSE(life_alive(&app.e, INT32_MIN, INT32_MAX));
  // Cells that far out go into the recovery copy as macrocell text, so its write succeeds and
  // the fill's message stays.
  recovery_flush();
  EXPECT_FALSE(recovery_failing());
  EXPECT_EQ(label_text(app.widgets.status), "Generated Generation 0.");
}

}  // namespace

namespace {

class CanvasPainting : public WindowTest {
 protected:
  void TearDown() override {
    reallocate(app.widgets.canvas);
    WindowTest::TearDown();
  }
};

// The canvas drawn the way the window draws it: onto a surface like the window's own (in the
// display server), read back into an image of the same size.
Render render_for_display() {
  GdkWindow *window = gtk_widget_get_window(app.widgets.canvas);
  const int w = gtk_widget_get_allocated_width(app.widgets.canvas);
  const int h = gtk_widget_get_allocated_height(app.widgets.canvas);
  cairo_surface_t *display_surface =
      gdk_window_create_similar_surface(window, CAIRO_CONTENT_COLOR, w, h);
  EXPECT_NE(cairo_surface_get_type(display_surface), CAIRO_SURFACE_TYPE_IMAGE);
  cairo_t *cr = cairo_create(display_surface);
  gtk_widget_draw(app.widgets.canvas, cr);
  cairo_destroy(cr);
  Render read_back(app.widgets.canvas, display_surface);
  cairo_surface_destroy(display_surface);
  return read_back;
}

// Small scales paint the cells as one image, larger ones cell by cell; both, with fractional
// offsets, show the live, dead and selected cells where the view transform puts them.
TEST_F(CanvasPainting, CellsAndSelectionAtSmallAndLargeScalesWithFractionalOffsets) {
  life_clear(&app.e);
  app.view.cursor_shown = 0;
  app.view.show_grid = 0;
  auto alive = [](int i, int j) { return (i * 7 + j * 3) % 5 < 2; };
  auto selected = [](int i, int j) { return i % 4 == 0 && j % 3 == 0; };
  for (int j = -10; j < 60; ++j) {
    for (int i = -10; i < 200; ++i) {
      if (alive(i, j)) life_set(&app.e, i, j, 1);  // inside and beyond the dense window
      if (selected(i, j)) life_select(&app.e, i, j);
    }
  }
  const Rgb background = dark::kBackground, accent = dark::kAccent;
  const Rgb selection = dark::kSelectionFill;
  for (double scale : {2.0, 2.7, 5.5, 7.3, 12.0}) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    app.view.scale = scale;
    app.view.offset_x = 40.3;
    app.view.offset_y = 31.6;
    Render r(app.widgets.canvas);
    int wrong = 0;
    for (int j = -2; j < 58; ++j) {
      for (int i = -2; i < 198; ++i) {
        const double x = Render::cell_x(i), y = Render::cell_y(j);
        if (x < 0 || y < 0 || x >= r.width() || y >= r.height()) continue;
        const Rgb under = alive(i, j) ? accent : background;
        const Rgb expected = selected(i, j) ? blend(selection, under, 0.3) : under;
        if (!near(r.at(x, y), expected)) {
          if (++wrong <= 3) ADD_FAILURE() << "cell " << i << ", " << j << ": " << r.at(x, y);
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// The window's own painting goes through an image in this process; it must give the pixels
// that painting straight onto an image gives.
TEST_F(CanvasPainting, PaintingForTheDisplayMatchesPaintingToAnImage) {
  life_clear(&app.e);
  std::srand(3);
  life_random_region(&app.e, -20, -10, 220, 130, 0.4);
  life_select(&app.e, 5, 5);
  life_select(&app.e, 6, 5);
  app.input.place_rows = rows_from({"OO", "O."});
  app.input.place_count = 2;
  app.view.hover_x = 20;
  app.view.hover_y = 12;
  app.view.tour_highlight = "Canvas";
  struct Case {
    double scale, x, y;
    int grid;
  } cases[] = {{2, 10.5, 7.25, 0}, {3.3, -7.7, 12.1, 1}, {5.5, 3.3, 1.9, 1}, {12, 100.5, 80, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale);
    app.view.scale = c.scale;
    app.view.offset_x = c.x;
    app.view.offset_y = c.y;
    app.view.show_grid = c.grid;
    Render direct(app.widgets.canvas);
    Render shown = render_for_display();
    int differing = 0;
    for (int y = 0; y < direct.height(); ++y) {
      for (int x = 0; x < direct.width(); ++x) {
        if (!near(direct.at(x, y), shown.at(x, y), 2)) ++differing;
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
