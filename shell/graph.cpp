// The population graph: one line through the population history, a dot on the current value.
#include "graph.h"

#include <algorithm>

#include "app.h"
#include "view.h"

static constexpr int kMinSide = 30;      // smaller areas stay blank
static constexpr double kPlotLeft = 15;  // plot spans x from 15 to W − 15
static constexpr double kPlotTop = 32;   // value `top` sits here, 0 at H − 9
static constexpr double kPlotBottom = 9;
static constexpr double kHeadroom = 1.12;  // the largest value stays below the plot's top
static constexpr double kDotRadius = 3;

static void paint_population(cairo_t *cr, double width, double height) {
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  const LifeEngine &e = app.e;
  cairo_save(cr);

  color(cr, kSurface, 1);
  cairo_paint(cr);
  color(cr, kMuted, 1);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 11);
  cairo_move_to(cr, 12, 20);
  cairo_show_text(cr, "Live cells over time");

  const int m = std::clamp(e.history_count, 1, kHistoryCapacity);
  const uint64_t current = life_population(&e);
  auto value = [&](int k) { return k == m - 1 ? current : e.population_history[k]; };
  uint64_t largest = 1;
  for (int k = 0; k < m; ++k)
    largest = std::max(largest, value(k));
  const double top = kHeadroom * double(largest);
  const double plot_w = std::max(1, w - 2 * static_cast<int>(kPlotLeft));
  const double plot_h = std::max(1.0, h - kPlotTop - kPlotBottom);
  auto point_x = [&](int k) {
    double t = e.history_count > 1 ? static_cast<double>(k) / (m - 1) : 0;
    return kPlotLeft + t * plot_w;
  };
  auto point_y = [&](int k) { return kPlotTop + (1 - double(value(k)) / top) * plot_h; };

  color(cr, kAccent, 1);
  cairo_set_line_width(cr, 2);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(cr, point_x(0), point_y(0));
  for (int k = 1; k < m; ++k)
    cairo_line_to(cr, point_x(k), point_y(k));
  cairo_stroke(cr);
  cairo_arc(cr, point_x(m - 1), point_y(m - 1), kDotRadius, 0, 2 * G_PI);
  cairo_fill(cr);

  cairo_restore(cr);
}

gboolean draw_population(GtkWidget *widget, cairo_t *cr, gpointer) {
  const int w = gtk_widget_get_allocated_width(widget);
  const int h = gtk_widget_get_allocated_height(widget);
  if (w < kMinSide || h < kMinSide) return FALSE;
  paint_in_process(widget, cr, paint_population);
  return FALSE;
}
