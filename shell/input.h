// Pointer and keyboard input on the canvas: painting, selecting, panning, the cell cursor
// and the clipboard.
#pragma once

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine.h"

// Modes of edit_selected.
enum EditMode : int {
  kMakeDead = 0,
  kMakeAlive = 1,
  kInvert = 2,
};

// Pointer handlers of app.widgets.canvas. press returns FALSE for buttons other than 1 and 2,
// release FALSE when no drag is active; both TRUE otherwise, motion always TRUE.
gboolean press(GtkWidget *widget, GdkEventButton *event, gpointer data);
gboolean motion(GtkWidget *widget, GdkEventMotion *event, gpointer data);
gboolean release(GtkWidget *widget, GdkEventButton *event, gpointer data);
// "grab-broken-event" of app.widgets.canvas: a drag in progress ends as its release would end it.
// Returns FALSE.
gboolean grab_lost(GtkWidget *widget, GdkEventGrabBroken *event, gpointer data);
// The cells the pointer has moved by since a drag-move (app.input.drag_move) began; a move across
// more than half the 64-bit plane is cut at its edge.
void drag_move_offset(int64_t *dx, int64_t *dy);
// "toggled" of the Paint and Erase radio buttons; data is the tool index (0 Paint, 1 Erase).
void select_tool(GtkToggleButton *button, gpointer data);
// Registers the Paint and Erase radio buttons (borrowed; forgotten when they are destroyed).
void set_tool_buttons(GtkWidget *paint, GtkWidget *erase);
// Makes `index` (0 Paint, 1 Erase) the tool through its radio button when there is one.
void choose_tool(int index);
// "toggled" of the Pan toggle button and of the Grid check button.
void toggle_pan(GtkToggleButton *button, gpointer data);
void toggle_grid(GtkToggleButton *button, gpointer data);
// "key-press-event" of the main window: TRUE when the key was handled here. A key of the table
// that names an action activates that action; the cell keys run here under the focus rules.
gboolean keys(GtkWidget *widget, GdkEventKey *event, gpointer data);

// Paints (or erases, with the Erase tool) the line from the drag's last cell to the cell under
// the canvas point (x, y), then refreshes.
void paint(double x, double y);
// Adds the cells on that line to the selection and shows the selected count on the status line.
void select_cells(double x, double y);
// The selected count and the keys that edit the selection, on the status line.
void show_selected_count();
// Moves the cell cursor by (dx, dy), keeping it on a finite chart and in view; with extend the
// cells it leaves and reaches join the selection.
void navigate(int dx, int dy, int extend);
// The "cancel" command: clears the selection, ends a placement and gives the canvas the keys.
void cancel_on_canvas();
// The "copy" command: the selected cells to the CLIPBOARD selection in the clipboard form.
void copy_selection();
// The "paste" command: the CLIPBOARD's text stamped centred on the cell cursor (stamp_text).
void paste_at_cursor();
// One undoable edit of the selected cells, or of the cursor cell when nothing is selected.
void edit_selected(int mode);

inline constexpr char kMessagePasteTooLarge[] =
    "This pattern is too large to paste. Import it as a new canvas instead.";

// Stamps the block of a clipboard text or of an RLE, Life or plaintext pattern centred on cell
// (x, y) as one undoable edit (pausing playback first); true when it did. Any other text is
// ignored without a word, except a pattern wider or taller than 512 cells, which gets
// kMessagePasteTooLarge in the error popup.
bool stamp_text(const char *text, int64_t x, int64_t y);

// Whether the cell exists: everywhere on the infinite canvas, inside the chart on a finite one.
inline bool on_board(const LifeEngine &engine, int64_t x, int64_t y) {
  return !engine.borders || (x >= 0 && y >= 0 && x < engine.cols && y < engine.rows);
}

// Calls fn(x, y) for the n + 1 points of the line from (x0, y0) to (x1, y1), n being the larger
// of the two distances (at least 1): point k is x0 + k × (x1 − x0) / n on each axis, rounded half
// away from zero. It is taken in 128 bits, exact over any span of the 64-bit plane below 2^63.
template <typename Fn>
void walk_line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, Fn &&fn) {
  __extension__ typedef __int128 Wide;
  const Wide dx = Wide{x1} - x0;
  const Wide dy = Wide{y1} - y0;
  const Wide n = std::max<Wide>({dx < 0 ? -dx : dx, dy < 0 ? -dy : dy, 1});
  auto point = [n](Wide from, Wide k, Wide d) {
    const Wide num = from * n + k * d;
    const Wide q = num / n, r = num % n;  // both rounded towards zero
    const Wide twice_r = r < 0 ? -2 * r : 2 * r;
    return static_cast<int64_t>(twice_r >= n ? q + (num < 0 ? -1 : 1) : q);
  };
  for (Wide k = 0; k <= n; ++k)
    fn(point(x0, k, dx), point(y0, k, dy));
}
