// The canvas view: palette, transform, board drawing, framing and zoom.
#include "view.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app.h"
#include "input.h"
#include "persist.h"

static constexpr double kSelectionAlpha = 0.3;
static constexpr double kPreviewAlpha = 0.65;
static constexpr double kGridMinScale = 5.0;   // grid lines only from this scale
static constexpr double kInsetMinScale = 6.0;  // 1-pixel gap around live cells from here
static constexpr int kFitMargin = 8;           // cells around the live cells when framing
static constexpr double kCursorMinSide = 6.0;  // pixels of the cursor's frame at small scales
static constexpr int kPlainRatioShift = 10;    // "1:1024"; larger ratios as powers of two

namespace {
// Keeps cairo_save / cairo_restore paired across the early returns of a draw handler.
class CairoSaved {
 public:
  explicit CairoSaved(cairo_t *cr) : cr_(cr) { cairo_save(cr_); }
  ~CairoSaved() { cairo_restore(cr_); }
  CairoSaved(const CairoSaved &) = delete;
  CairoSaved &operator=(const CairoSaved &) = delete;

 private:
  cairo_t *cr_;
};
}  // namespace

// Cells of the 64-bit plane and their differences, which can pass it.
__extension__ typedef __int128 Wide;

static int64_t clamp_to_int64(Wide value) {
  return static_cast<int64_t>(std::clamp<Wide>(value, INT64_MIN, INT64_MAX));
}

// Past this many pixels from the canvas a double places a cell's edge only to 1/256 pixel.
static constexpr double kMaxOffset = 0x1p44;

// 0xRRGGBB of palette position `index` in the active theme; black when it does not parse.
static uint32_t palette_value(int index) {
  return palette_rgb(app.view.theme, index);
}

void color(cairo_t *cr, int index, double alpha) {
  const uint32_t value = palette_value(index);
  cairo_set_source_rgba(cr, ((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0,
                        (value & 0xFF) / 255.0, alpha);
}

// The colour at palette position `index` with that alpha as one pixel of a cairo ARGB32 image,
// whose colour channels are premultiplied by the alpha.
static uint32_t premultiplied(int index, double alpha) {
  const uint32_t value = palette_value(index);
  const double a = std::clamp(alpha, 0.0, 1.0);
  auto channel = [a](uint32_t c) { return static_cast<uint32_t>(std::lround(c * a)); };
  return channel(0xFF) << 24 | channel((value >> 16) & 0xFF) << 16 |
         channel((value >> 8) & 0xFF) << 8 | channel(value & 0xFF);
}

int zoom_percent(double scale) {
  return static_cast<int>(std::floor(scale / kCellPixels * 100));
}

// How many cells a side of what one pixel shows: 2^shift, so that a block is at least a pixel.
static int block_shift(double scale) {
  if (scale >= 1) return 0;
  return std::min(kMaxWidePlaneShift, static_cast<int>(std::ceil(-std::log2(scale) - 1e-9)));
}

// Below a pixel a cell, an origin on a multiple of the block's side keeps the blocks on pixel
// edges once the offset is whole (align_origin).
static Wide block_aligned(Wide cell) {
  const int shift = block_shift(app.view.scale);
  return cell >> shift << shift;
}

// The power of two at or below a scale under 2, and the next one up and down.
static double rung_at_or_below(double scale) {
  return std::min(1.0, std::exp2(std::floor(std::log2(scale))));
}
static double rung_above(double scale) {
  return std::min(kMinScale, 2 * rung_at_or_below(scale));
}
static double rung_below(double scale) {
  return std::exp2(std::ceil(std::log2(scale)) - 1);
}

double smallest_scale() {
  const LifeEngine &e = app.e;
  if (!e.borders)
    return std::ldexp(1.0, life_beyond_32_bits(&e) ? -kMaxWidePlaneShift : -kMaxPlaneShift);
  // One pixel for the whole chart.
  const int side = std::max({e.cols, e.rows, 1});
  return std::ldexp(1.0, -static_cast<int>(std::bit_width(static_cast<unsigned>(side - 1))));
}

char *zoom_text(double scale) {
  if (scale >= kMinScale || !(scale > 0)) return g_strdup_printf("%d%%", zoom_percent(scale));
  const int shift = block_shift(rung_at_or_below(scale));
  if (shift <= kPlainRatioShift) return g_strdup_printf("1:%d", 1 << shift);
  return g_strdup_printf("1:2^%d", shift);
}

static void show_zoom() {
  if (!app.widgets.zoom_label) return;
  g_autofree char *text = zoom_text(app.view.scale);
  gtk_label_set_text(GTK_LABEL(app.widgets.zoom_label), text);
}

// Below a pixel a cell a framing puts the view's origin on a whole pixel, so that blocks start
// on pixel edges. (Zooming leaves it: rounding there would drift on the way back in.)
static void align_origin() {
  if (app.view.scale > 1) return;
  app.view.offset_x = std::round(app.view.offset_x);
  app.view.offset_y = std::round(app.view.offset_y);
}

// The cell of the canvas coordinate p along one axis of the view.
static int64_t cell_along(double p, double offset, int64_t origin) {
  const long double cells = std::floor((static_cast<long double>(p) - offset) / app.view.scale);
  if (std::isnan(cells)) return origin;
  // Further than the plane is wide is as far as its edge.
  const long double limit = 0x1p65L;
  return clamp_to_int64(Wide{origin} + static_cast<Wide>(std::clamp(cells, -limit, limit)));
}

void view_cell(double x, double y, int64_t *cell_x, int64_t *cell_y) {
  *cell_x = cell_along(x, app.view.offset_x, app.view.origin_x);
  *cell_y = cell_along(y, app.view.offset_y, app.view.origin_y);
}

void view_cell(double x, double y, int32_t *cell_x, int32_t *cell_y) {
  int64_t i = 0, j = 0;
  view_cell(x, y, &i, &j);
  *cell_x = static_cast<int32_t>(std::clamp<int64_t>(i, INT32_MIN, INT32_MAX));
  *cell_y = static_cast<int32_t>(std::clamp<int64_t>(j, INT32_MIN, INT32_MAX));
}

// Canvas coordinate of the edge of a cell, given in 128 bits so that the corner of a block
// (its index shifted) cannot overflow.
static double edge_along(Wide cell, double offset, int64_t origin) {
  return offset + static_cast<double>(static_cast<long double>(cell - origin) * app.view.scale);
}

double view_x(int64_t cell_x) {
  return edge_along(cell_x, app.view.offset_x, app.view.origin_x);
}
double view_y(int64_t cell_y) {
  return edge_along(cell_y, app.view.offset_y, app.view.origin_y);
}

// Moves the origin of one axis by whole cells to bring the offset back near the canvas.
static void rebase_axis(double *offset, int64_t *origin) {
  if (std::abs(*offset) <= kMaxOffset || !(app.view.scale > 0)) return;
  const long double cells = std::floor(-static_cast<long double>(*offset) / app.view.scale);
  const Wide to = std::clamp<Wide>(block_aligned(Wide{*origin} + static_cast<Wide>(cells)),
                                   INT64_MIN, INT64_MAX);
  *offset = static_cast<double>(*offset + static_cast<long double>(to - *origin) * app.view.scale);
  *origin = static_cast<int64_t>(to);
}

void view_rebase() {
  rebase_axis(&app.view.offset_x, &app.view.origin_x);
  rebase_axis(&app.view.offset_y, &app.view.origin_y);
}

// Grid lines over the visible columns x0..x1 and rows y0..y1, clipped to a finite chart.
static void draw_grid(cairo_t *cr, double w, double h, int64_t x0, int64_t x1, int64_t y0,
                      int64_t y1) {
  const LifeEngine &e = app.e;
  const double s = app.view.scale;
  double top = 0, bottom = h, left = 0, right = w;
  if (e.borders) {
    top = std::max(app.view.offset_y, 0.0);
    bottom = std::min(h, e.rows * s + app.view.offset_y);
    left = std::max(app.view.offset_x, 0.0);
    right = std::min(w, e.cols * s + app.view.offset_x);
  }
  color(cr, kGridLine, 1);
  cairo_set_line_width(cr, 0.5);
  for (int64_t i = x0; i <= x1; ++i) {
    double x = view_x(i);
    cairo_move_to(cr, x, top);
    cairo_line_to(cr, x, bottom);
  }
  for (int64_t j = y0; j <= y1; ++j) {
    double y = view_y(j);
    cairo_move_to(cr, left, y);
    cairo_line_to(cr, right, y);
  }
  cairo_stroke(cr);
}

// The visible cell range of a frame, both ends included.
struct Visible {
  int64_t x0, x1, y0, y1;
};

// Below this scale a cell is a few pixels wide and has no inset: cells are set one pixel each
// in an image of the visible range, which is painted scaled up without smoothing, instead of
// being filled as tens of thousands of rectangles.
static constexpr double kBitmapMaxScale = kInsetMinScale;

// Whole cells or blocks, in 64 bits so that a view far out on the plane cannot overflow.
static int64_t whole(double v) {
  return static_cast<int64_t>(std::clamp(v, -4e18, 4e18));
}

// The columns or rows, relative to the origin, from the partly visible first one to the one
// whose edge is at or past the far side.
static int64_t first_visible(double offset, double side) {
  return whole(std::floor(-offset / side));
}
static int64_t past_visible(double extent, double offset, double side) {
  return whole(std::ceil((extent - offset) / side));
}

// The first and last block of 2^shift cells, counted from block 0 of the plane, along one axis
// of a frame extent pixels long. Counted from the origin's block instead, they take one block
// more on each side, since the origin need not lie on a block's edge.
static void visible_span(double extent, double offset, int64_t origin, int shift, Wide *first,
                         Wide *last) {
  const double side = std::ldexp(app.view.scale, shift);  // pixels a block
  if (origin == 0) {
    *first = first_visible(offset, side);
    *last = past_visible(extent, offset, side);
    return;
  }
  *first = (Wide{origin} >> shift) + first_visible(offset, side) - 1;
  *last = (Wide{origin} >> shift) + past_visible(extent, offset, side) + 1;
}

// The blocks of 2^shift cells a frame of w × h pixels shows, limited to the plane or the chart.
static BlockRect visible_blocks(double w, double h, int shift) {
  const LifeEngine &e = app.e;
  Wide x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  visible_span(w, app.view.offset_x, app.view.origin_x, shift, &x0, &x1);
  visible_span(h, app.view.offset_y, app.view.origin_y, shift, &y0, &y1);
  const Wide lo_x = e.borders ? 0 : INT64_MIN >> shift, lo_y = lo_x;
  const Wide hi_x = e.borders ? (int64_t{e.cols} - 1) >> shift : INT64_MAX >> shift;
  const Wide hi_y = e.borders ? (int64_t{e.rows} - 1) >> shift : INT64_MAX >> shift;
  x0 = std::max(x0, lo_x), x1 = std::min(x1, hi_x);
  y0 = std::max(y0, lo_y), y1 = std::min(y1, hi_y);
  const auto corner_x = static_cast<int64_t>(std::clamp<Wide>(x0, INT64_MIN, INT64_MAX));
  const auto corner_y = static_cast<int64_t>(std::clamp<Wide>(y0, INT64_MIN, INT64_MAX));
  if (x1 < x0 || y1 < y0) return {corner_x, corner_y, 0, 0, shift};
  return {corner_x, corner_y, static_cast<int32_t>(x1 - x0 + 1), static_cast<int32_t>(y1 - y0 + 1),
          shift};
}

// Fills the marked blocks (one byte each, row-major over the rectangle) in palette colour
// `index` at that alpha, each square shrunk by `inset` on every side.
static void fill_blocks(cairo_t *cr, const BlockRect &r, const std::vector<uint8_t> &marks,
                        int index, double alpha, double inset) {
  if (marks.empty()) return;
  const double side = std::ldexp(app.view.scale, r.shift);
  const double left = edge_along(Wide{r.x0} << r.shift, app.view.offset_x, app.view.origin_x);
  const double top = edge_along(Wide{r.y0} << r.shift, app.view.offset_y, app.view.origin_y);
  if (side < kBitmapMaxScale && inset == 0) {
    cairo_surface_t *cells = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, r.cols, r.rows);
    cairo_surface_flush(cells);
    unsigned char *data = cairo_image_surface_get_data(cells);
    if (data) {
      const int stride = cairo_image_surface_get_stride(cells);
      const uint32_t pixel = premultiplied(index, alpha);
      for (int32_t j = 0; j < r.rows; ++j) {
        const uint8_t *row = marks.data() + size_t(j) * size_t(r.cols);
        auto *out = reinterpret_cast<uint32_t *>(data + j * stride);
        for (int32_t i = 0; i < r.cols; ++i) {
          if (row[i]) out[i] = pixel;
        }
      }
      cairo_surface_mark_dirty(cells);
      CairoSaved saved(cr);
      cairo_translate(cr, left, top);
      cairo_scale(cr, side, side);
      cairo_set_source_surface(cr, cells, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
      cairo_rectangle(cr, 0, 0, r.cols, r.rows);
      cairo_fill(cr);
    }
    cairo_surface_destroy(cells);
    return;
  }
  color(cr, index, alpha);
  for (int32_t j = 0; j < r.rows; ++j) {
    const uint8_t *row = marks.data() + size_t(j) * size_t(r.cols);
    for (int32_t i = 0; i < r.cols; ++i) {
      if (row[i])
        cairo_rectangle(cr, left + i * side + inset, top + j * side + inset, side - 2 * inset,
                        side - 2 * inset);
    }
  }
  cairo_fill(cr);
}

// The pattern being placed, centred on the hover cell the way the placement click stamps it.
static void draw_placement(cairo_t *cr, double inset) {
  const LifeEngine &e = app.e;
  const double s = app.view.scale;
  const int n = app.input.place_count;
  int64_t w = 0;
  for (int r = 0; r < n && app.input.place_rows[r]; ++r) {
    w = std::max<int64_t>(w, static_cast<int64_t>(std::strlen(app.input.place_rows[r])));
  }
  const Wide left = Wide{app.view.hover_x} - w / 2;
  const Wide top = Wide{app.view.hover_y} - n / 2;
  color(cr, kPreviewColor, kPreviewAlpha);
  for (int r = 0; r < n && app.input.place_rows[r]; ++r) {
    for (int64_t k = 0; app.input.place_rows[r][k]; ++k) {
      if (app.input.place_rows[r][k] != 'O') continue;
      const Wide cx = left + k, cy = top + r;
      if (e.borders && (cx < 0 || cy < 0 || cx >= e.cols || cy >= e.rows)) continue;
      cairo_rectangle(cr, edge_along(cx, app.view.offset_x, app.view.origin_x) + inset,
                      edge_along(cy, app.view.offset_y, app.view.origin_y) + inset, s - 2 * inset,
                      s - 2 * inset);
    }
  }
  cairo_fill(cr);
  color(cr, kPreviewColor, 1);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, edge_along(left, app.view.offset_x, app.view.origin_x),
                  edge_along(top, app.view.offset_y, app.view.origin_y), static_cast<double>(w) * s,
                  n * s);
  cairo_stroke(cr);
}

// A drag-move in progress: the selected live cells and the selection drawn where the drop would
// put them. Each visible block shows the block the move brings there.
static void draw_moving_selection(cairo_t *cr, double w, double h, double inset) {
  int64_t dx = 0, dy = 0;
  drag_move_offset(&dx, &dy);
  const BlockRect shown = visible_blocks(w, h, block_shift(app.view.scale));
  BlockRect from = shown;
  from.x0 = static_cast<int64_t>(
      std::clamp<Wide>(Wide{shown.x0} - (dx >> shown.shift), INT64_MIN, INT64_MAX));
  from.y0 = static_cast<int64_t>(
      std::clamp<Wide>(Wide{shown.y0} - (dy >> shown.shift), INT64_MIN, INT64_MAX));
  const std::vector<uint8_t> selected = life_selected_blocks(&app.e, from);
  std::vector<uint8_t> live = life_live_blocks(&app.e, from);
  for (size_t k = 0; k < live.size() && k < selected.size(); ++k)
    live[k] = live[k] && selected[k];
  fill_blocks(cr, shown, live, kPreviewColor, kPreviewAlpha, inset);
  fill_blocks(cr, shown, selected, kSelectionFill, kSelectionAlpha, 0);
}

// Everything the canvas shows, in painting order, on a canvas of w × h pixels.
static void paint_board(cairo_t *cr, double w, double h) {
  const LifeEngine &e = app.e;
  const double s = app.view.scale;

  color(cr, kBackground, 1);
  cairo_paint(cr);
  if (!(s > 0)) return;

  if (app.view.show_grid && s >= kGridMinScale) {
    auto absolute = [](int64_t cells, int64_t origin) {
      return clamp_to_int64(Wide{origin} + cells);
    };
    Visible v{absolute(first_visible(app.view.offset_x, s), app.view.origin_x),
              absolute(past_visible(w, app.view.offset_x, s), app.view.origin_x),
              absolute(first_visible(app.view.offset_y, s), app.view.origin_y),
              absolute(past_visible(h, app.view.offset_y, s), app.view.origin_y)};
    if (e.borders) {
      v.x0 = std::max<int64_t>(v.x0, 0);
      v.y0 = std::max<int64_t>(v.y0, 0);
      v.x1 = std::min<int64_t>(v.x1, e.cols);
      v.y1 = std::min<int64_t>(v.y1, e.rows);
    }
    draw_grid(cr, w, h, v.x0, v.x1, v.y0, v.y1);
  }
  const double inset = s >= kInsetMinScale ? 1 : 0;
  // Below a pixel a cell, a pixel is lit when any cell of its block is.
  const BlockRect blocks = visible_blocks(w, h, block_shift(s));
  fill_blocks(cr, blocks, life_live_blocks(&e, blocks), kAccent, 1, inset);
  fill_blocks(cr, blocks, life_selected_blocks(&e, blocks), kSelectionFill, kSelectionAlpha, 0);
  if (app.input.place_rows) draw_placement(cr, inset);
  if (app.input.drag_move) draw_moving_selection(cr, w, h, inset);

  if (e.borders) {
    color(cr, kMuted, 1);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, app.view.offset_x, app.view.offset_y, e.cols * s, e.rows * s);
    cairo_stroke(cr);
  }
  if (app.view.cursor_shown) {
    // Around its cell, and on a small scale a frame of kCursorMinSide around the cell's centre.
    const double side = std::max(s, kCursorMinSide);
    const double cx = view_x(e.cursor_x) + 0.5 * s;
    const double cy = view_y(e.cursor_y) + 0.5 * s;
    color(cr, kCursorColor, 1);
    cairo_set_line_width(cr, 2);
    cairo_rectangle(cr, cx - side / 2 + 1, cy - side / 2 + 1, side - 2, side - 2);
    cairo_stroke(cr);
  }
  if (app.view.tour_highlight && std::strcmp(app.view.tour_highlight, "Canvas") == 0) {
    color(cr, kAccent, 1);
    cairo_set_line_width(cr, 5);
    cairo_rectangle(cr, 3, 3, w - 6, h - 6);
    cairo_stroke(cr);
  }
}

void paint_in_process(GtkWidget *widget, cairo_t *cr, void (*paint)(cairo_t *, double, double)) {
  CairoSaved saved(cr);
  const int w = gtk_widget_get_allocated_width(widget);
  const int h = gtk_widget_get_allocated_height(widget);
  cairo_surface_t *target = cairo_get_target(cr);
  if (cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE || w <= 0 || h <= 0) {
    paint(cr, w, h);
    return;
  }
  const int factor = std::max(1, gtk_widget_get_scale_factor(widget));
  // The image is kept with the widget for the next frame: making one can cost a round trip to
  // the display (shared memory), and playback paints many frames a second.
  static constexpr char kImageKey[] = "in-process-image";
  auto *image = static_cast<cairo_surface_t *>(g_object_get_data(G_OBJECT(widget), kImageKey));
  if (!image || cairo_image_surface_get_width(image) != w * factor ||
      cairo_image_surface_get_height(image) != h * factor) {
    image = cairo_surface_create_similar_image(target, CAIRO_FORMAT_RGB24, w * factor, h * factor);
    cairo_surface_set_device_scale(image, factor, factor);
    g_object_set_data_full(G_OBJECT(widget), kImageKey, image,
                           reinterpret_cast<GDestroyNotify>(cairo_surface_destroy));
  }
  cairo_t *image_cr = cairo_create(image);
  // Text keeps the look the display would give it.
  cairo_font_options_t *fonts = cairo_font_options_create();
  cairo_surface_get_font_options(target, fonts);
  cairo_set_font_options(image_cr, fonts);
  cairo_font_options_destroy(fonts);
  paint(image_cr, w, h);
  cairo_destroy(image_cr);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
}

gboolean draw_board(GtkWidget *widget, cairo_t *cr, gpointer) {
  paint_in_process(widget, cr, paint_board);
  return FALSE;
}

void keep_pattern_in_view() {
  if (!app.view.auto_fit || !app.widgets.canvas) return;
  CellBounds bounds{};
  if (!life_live_bounds(&app.e, &bounds)) return;
  const double w = gtk_widget_get_allocated_width(app.widgets.canvas);
  const double h = gtk_widget_get_allocated_height(app.widgets.canvas);
  const bool inside =
      view_x(bounds.min_x) >= 0 && view_y(bounds.min_y) >= 0 &&
      edge_along(Wide{bounds.max_x} + 1, app.view.offset_x, app.view.origin_x) <= w &&
      edge_along(Wide{bounds.max_y} + 1, app.view.offset_y, app.view.origin_y) <= h;
  // A pattern that has shrunk is framed again only once it would fit at twice the zoom, so that
  // one that merely breathes leaves the zoom alone.
  const double fit =
      std::min({w / static_cast<double>(Wide{bounds.max_x} - bounds.min_x + 1 + 2 * kFitMargin),
                h / static_cast<double>(Wide{bounds.max_y} - bounds.min_y + 1 + 2 * kFitMargin),
                kMaxFitScale});
  if (!inside || fit >= 2 * app.view.scale) position_board(true, false);
}

void toggle_auto_fit(GtkToggleButton *button, gpointer) {
  app.view.auto_fit = gtk_toggle_button_get_active(button) ? 1 : 0;
  save_preferences();
  keep_pattern_in_view();
}

// Places the centre (twice the cell coordinate, so that a half cell is exact) at the canvas point
// mid along one axis: with the origin at cell 0 while the centre is within the 32-bit plane, else
// at the centre's own cell or block.
static void centre_axis(Wide twice_centre, double mid, double s, double *offset, int64_t *origin) {
  if (twice_centre >= 2 * Wide{INT32_MIN} && twice_centre <= 2 * Wide{INT32_MAX}) {
    *origin = 0;
    *offset = mid - static_cast<double>(twice_centre) / 2.0 * s;
    return;
  }
  const Wide cell = block_aligned(twice_centre >> 1);
  *origin = clamp_to_int64(cell);
  *offset =
      mid - static_cast<double>(static_cast<long double>(twice_centre - 2 * Wide{*origin}) / 2 * s);
}

void position_board(bool fit_live, bool keep_scale) {
  LifeEngine &e = app.e;
  // Box in cells, in 128 bits: a held plane's box may span the whole 64-bit plane.
  Wide min_x = 0, max_x = Wide{e.cols} - 1, min_y = 0, max_y = Wide{e.rows} - 1;
  Wide twice_x = e.cols, twice_y = e.rows;
  CellBounds live{};
  if (fit_live && life_live_bounds(&e, &live)) {
    const Wide lo_x = live.min_x, hi_x = live.max_x, lo_y = live.min_y, hi_y = live.max_y;
    twice_x = lo_x + hi_x + 1;
    twice_y = lo_y + hi_y + 1;
    min_x = lo_x - kFitMargin;
    max_x = hi_x + kFitMargin;
    min_y = lo_y - kFitMargin;
    max_y = hi_y + kFitMargin;
  }
  const double w = app.widgets.canvas ? gtk_widget_get_allocated_width(app.widgets.canvas) : 0;
  const double h = app.widgets.canvas ? gtk_widget_get_allocated_height(app.widgets.canvas) : 0;
  double s = kCellPixels;
  if (!keep_scale) {
    s = std::min(w / static_cast<double>(max_x - min_x + 1),
                 h / static_cast<double>(max_y - min_y + 1));
    if (s >= kMinScale)
      s = std::min(s, kMaxFitScale);
    else if (s > 0)
      s = std::max(rung_at_or_below(s), smallest_scale());
    else
      s = kMinScale;  // no room to fit anything
  }
  app.view.scale = s;
  centre_axis(twice_x, w / 2, s, &app.view.offset_x, &app.view.origin_x);
  centre_axis(twice_y, h / 2, s, &app.view.offset_y, &app.view.origin_y);
  align_origin();
  show_zoom();
  if (!app.view.cursor_placed && w > 0 && h > 0) {
    view_cell(w / 2, h / 2, &e.cursor_x, &e.cursor_y);
    app.view.hover_x = e.cursor_x;
    app.view.hover_y = e.cursor_y;
    app.view.cursor_placed = 1;
  }
  if (app.widgets.canvas) gtk_widget_queue_draw(app.widgets.canvas);
}

gboolean initial_fit(gpointer) {
  position_board(true, true);
  return G_SOURCE_REMOVE;
}

// Makes the cell under the canvas coordinate p the origin, keeping the point's place within the
// cell, at the new scale.
static void anchor_axis(double p, double scale, double *offset, int64_t *origin) {
  const long double cells = (static_cast<long double>(p) - *offset) / app.view.scale;
  if (!std::isfinite(cells)) return;
  const long double whole_cells = std::floor(cells);
  const long double limit = 0x1p65L;
  const Wide target = Wide{*origin} + static_cast<Wide>(std::clamp(whole_cells, -limit, limit));
  const Wide to = std::clamp<Wide>(target, INT64_MIN, INT64_MAX);
  // The point's place in cells from the new origin (more than a cell only at the plane's edge).
  const long double from_origin = static_cast<long double>(target - to) + (cells - whole_cells);
  *offset = static_cast<double>(p - from_origin * scale);
  *origin = static_cast<int64_t>(to);
}

void zoom_at(double factor, double x, double y) {
  const double old = app.view.scale;
  if (!(factor >= 0) || !(old > 0)) return;  // a NaN or negative factor
  double s = old;
  if (factor > 1)
    s = old < kMinScale ? rung_above(old) : std::min(old * factor, kMaxScale);
  else if (factor < 1)
    s = old > kMinScale ? std::max(old * factor, kMinScale)
                        : std::max(rung_below(old), smallest_scale());
  if (app.view.origin_x != 0 || app.view.origin_y != 0 || life_beyond_32_bits(&app.e)) {
    // Far out the cell under the point is kept exactly: zooming out to 1:2^62 and back would
    // otherwise leave the offsets' rounding multiplied by 2^62.
    anchor_axis(x, s, &app.view.offset_x, &app.view.origin_x);
    anchor_axis(y, s, &app.view.offset_y, &app.view.origin_y);
    app.view.scale = s;
  } else {
    const double k = s / old;
    app.view.offset_x = x - (x - app.view.offset_x) * k;
    app.view.offset_y = y - (y - app.view.offset_y) * k;
    app.view.scale = s;
  }
  view_rebase();
  show_zoom();
  if (app.widgets.canvas) gtk_widget_queue_draw(app.widgets.canvas);
}

gboolean scroll(GtkWidget *, GdkEventScroll *event, gpointer) {
  double step = 0;
  switch (event->direction) {
    case GDK_SCROLL_UP:
      step = 1;
      break;
    case GDK_SCROLL_DOWN:
      step = -1;
      break;
    case GDK_SCROLL_SMOOTH:
      step = -event->delta_y;
      break;
    default:  // left and right carry no vertical delta
      break;
  }
  // Below 2 pixels a cell each whole step is one power of two; smooth scrolling's fractions
  // add up until they make one.
  static double ladder_steps = 0;
  if (app.view.scale > kMinScale || (app.view.scale == kMinScale && step > 0)) {
    ladder_steps = 0;
    zoom_at(std::pow(kWheelZoom, step), event->x, event->y);
    return TRUE;
  }
  ladder_steps = std::clamp(ladder_steps + step, -64.0, 64.0);
  while (ladder_steps >= 1 || ladder_steps <= -1) {
    const double before = app.view.scale;
    zoom_at(ladder_steps > 0 ? 2 : 0.5, event->x, event->y);
    ladder_steps -= ladder_steps > 0 ? 1 : -1;
    // At the smallest scale, or back at the top of the ladder.
    if (app.view.scale == before || app.view.scale >= kMinScale) ladder_steps = 0;
  }
  return TRUE;
}
