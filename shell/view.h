// The canvas view: the view transform (app.view.scale, app.view.offset_x/y), the
// board drawing and the zoom and framing operations.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "palette.h"

inline constexpr double kCellPixels = 12.0;  // scale of 100 %
// Zooming is continuous from 2 to 48 pixels a cell; below 2 it goes by powers of two, down to
// one pixel for 2^30 × 2^30 cells on the plane and one pixel for the whole of a chart.
inline constexpr double kMinScale = 2.0;
inline constexpr int kMaxPlaneShift = 30;
// A held plane beyond the signed 32-bit plane zooms out further, until the whole 64-bit plane
// takes four pixels.
inline constexpr int kMaxWidePlaneShift = 62;
inline constexpr double kMinEditScale = 1.0;  // the pointer paints and selects from here up
inline constexpr char kZoomInMessage[] = "Zoom in to edit cells.";
inline constexpr double kMaxScale = 48.0;
inline constexpr double kMaxFitScale = 28.0;  // framing never zooms in further than this
inline constexpr double kWheelZoom = 1.15;    // per wheel step
inline constexpr double kButtonZoom = 1.2;    // "+" and, inverted, "−"

// Sets the cairo source to palette position `index` of the active theme with that alpha.
void color(cairo_t *cr, int index, double alpha);

// Zoom percentage shown for a scale: floor(scale / 12 × 100).
int zoom_percent(double scale);
// The zoom label's text: the percentage from 2 pixels a cell up, below that the ratio of one
// pixel to the cells of its side ("1:2", "1:1024", then "1:2^11" to "1:2^30", and on a plane
// beyond the 32-bit plane on to "1:2^62"). Owned by the caller.
char *zoom_text(double scale);
// The smallest scale of the ladder on the current canvas.
double smallest_scale();

// The cell under the canvas point (x, y) by the current view transform, clamped to the signed
// 64-bit plane.
void view_cell(double x, double y, int64_t *cell_x, int64_t *cell_y);
// The same clamped to the signed 32-bit plane, for what only that plane holds.
void view_cell(double x, double y, int32_t *cell_x, int32_t *cell_y);
// Canvas coordinates of the left edge of a column and the top edge of a row.
double view_x(int64_t cell_x);
double view_y(int64_t cell_y);
// Moves the view's origin by whole cells when the offsets have grown so large that a double
// would no longer place a cell to a fraction of a pixel; what is on screen does not change.
void view_rebase();

// Calls paint(cr, width, height) to paint a drawing area of that size. When the widget's
// surface lives in the display server, which would rasterise every shape on its side, the
// painting goes into an image in this process that is then sent in one piece.
void paint_in_process(GtkWidget *widget, cairo_t *cr, void (*paint)(cairo_t *, double, double));

// "draw" handler of app.widgets.canvas: paints the board; returns FALSE.
gboolean draw_board(GtkWidget *widget, cairo_t *cr, gpointer data);

// Frames the board (or, with fit_live and live cells, the live cells plus 8 cells) in the
// canvas, at scale 12 with keep_scale, else the largest scale that fits: from 2 to 28, or
// below 2 the largest power of two.
void position_board(bool fit_live, bool keep_scale);
// With Auto Fit on, fits the living cells in view (as Fit does) when any of them lies outside
// it; called after each generation of playback and after each advance.
void keep_pattern_in_view();
// "toggled" of the Auto Fit check button: sets it, saves the preferences, fits at once.
void toggle_auto_fit(GtkToggleButton *button, gpointer data);

// One-shot idle callback of start-up: position_board(true, true); returns G_SOURCE_REMOVE.
gboolean initial_fit(gpointer data);

// Zooms in (factor above 1) or out keeping the board point under the canvas point (x, y) in
// place: above 2 pixels a cell the scale is multiplied by the factor (kept within 2..48), at 2
// and below it moves one power of two.
void zoom_at(double factor, double x, double y);

// "scroll-event" handler of app.widgets.canvas: zooms 1.15 per step about the pointer, and one
// power of two per whole step below 2 pixels a cell; returns TRUE.
gboolean scroll(GtkWidget *widget, GdkEventScroll *event, gpointer data);
