// Pointer input on the canvas: paint and erase strokes, drag selection, panning and the click
// that places a chosen pattern; and the tools-row controls that change what the pointer does.
#include "input.h"

#include <algorithm>

#include "app.h"
#include "commands.h"
#include "persist.h"
#include "playback.h"
#include "view.h"

namespace {

constexpr guint kPrimaryButton = 1;
constexpr guint kMiddleButton = 2;
constexpr int kEraseTool = 1;

// The button whose press started the current drag; only its release ends the drag.
guint drag_button = 0;

// The Paint and Erase radio buttons, which show the tool; null until the window registers them
// and again once they are destroyed.
GtkWidget *tool_buttons[2] = {nullptr, nullptr};

bool drag_button_held(guint state) {
  return drag_button >= 1 && drag_button <= 5 && (state & (GDK_BUTTON1_MASK << (drag_button - 1)));
}

}  // namespace

void drag_move_offset(int64_t *dx, int64_t *dy) {
  int64_t i = 0, j = 0;
  view_cell(app.input.drag_pointer_x, app.input.drag_pointer_y, &i, &j);
  // A move across more than half the 64-bit plane is cut at its edge.
  auto difference = [](int64_t to, int64_t from) {
    __extension__ typedef __int128 Wide;
    return static_cast<int64_t>(std::clamp<Wide>(Wide{to} - from, INT64_MIN, INT64_MAX));
  };
  *dx = difference(i, app.input.drag_from_x);
  *dy = difference(j, app.input.drag_from_y);
}

namespace {

// The release of a drag-move: the selection lands where the pointer left it, as one undo entry.
void move_dragged_selection() {
  int64_t dx = 0, dy = 0;
  drag_move_offset(&dx, &dy);
  if (dx == 0 && dy == 0) return;
  pause_life();
  const bool moved = life_move_selection(&app.e, dx, dy);
  persist();  // first: the save clears a message that lasted only until the canvas changed
  if (moved) set_status("Moved the selected cells.");
  update();
}

// Ends the current drag with everything its button's release does: a paint stroke, whose undo
// step was taken at the press, becomes generation zero at generation 0 and is saved.
void end_drag(GtkWidget *widget) {
  app.input.drag_active = 0;
  app.input.drag_has_last = 0;
  drag_button = 0;
  gtk_grab_remove(widget);
  if (app.input.drag_move) {
    app.input.drag_move = 0;
    move_dragged_selection();
    return;
  }
  if (app.input.drag_pan || app.input.drag_select) return;
  // The stroke's end, not each of its cells, is when the board is saved.
  if (app.e.generation == 0) life_remember(&app.e);
  persist();
}

void queue_canvas_draw() {
  if (app.widgets.canvas) gtk_widget_queue_draw(app.widgets.canvas);
}

// Below a pixel a cell the pointer cannot tell one cell from its neighbours: it only pans.
bool too_small_to_edit() {
  if (app.view.scale >= kMinEditScale) return false;
  set_status(kZoomInMessage);
  return true;
}

// The placement click: stamps the chosen pattern centred on the clicked cell, keeping the cells
// under its dead squares.
void place_pattern(double x, double y) {
  if (too_small_to_edit()) return;  // the preview stays for another try
  int64_t i = 0, j = 0;
  view_cell(x, y, &i, &j);
  if (!on_board(app.e, i, j)) return;  // the preview stays for another try
  pause_life();
  life_stamp(&app.e, app.input.place_rows.get(), app.input.place_count, i, j, false);
  end_placement();
  persist();
  update();
}

}  // namespace

gboolean press(GtkWidget *widget, GdkEventButton *event, gpointer) {
  if (event->button != kPrimaryButton && event->button != kMiddleButton) return FALSE;
  // A double or triple click arrives as one more press after the ordinary ones; it must not
  // start a second stroke (another undo step) or paint under a pattern just placed.
  if (event->type != GDK_BUTTON_PRESS) return TRUE;
  if (app.input.drag_active) {
    // A press of another button while the drag's button is still held is swallowed so that
    // the drag ends as it began. With that button up, its release went elsewhere: the drag
    // is over, and this press is a new one.
    if (event->button != drag_button && drag_button_held(event->state)) return TRUE;
    end_drag(widget);
  }
  gtk_widget_grab_focus(widget);

  const bool alt = event->state & GDK_MOD1_MASK;
  if (app.input.place_rows && !app.input.pan && event->button == kPrimaryButton && !alt) {
    place_pattern(event->x, event->y);
    return TRUE;
  }

  const bool pan = app.input.pan || event->button == kMiddleButton || alt;
  if (!pan && too_small_to_edit()) return TRUE;
  app.input.drag_active = 1;
  app.input.drag_pan = pan;
  app.input.drag_has_last = 0;
  app.input.drag_pointer_x = event->x;
  app.input.drag_pointer_y = event->y;
  drag_button = event->button;
  gtk_grab_add(widget);
  int64_t cell_x = 0, cell_y = 0;
  view_cell(event->x, event->y, &cell_x, &cell_y);
  app.input.drag_move =
      !pan && (event->state & GDK_CONTROL_MASK) && life_is_selected(&app.e, cell_x, cell_y);
  if (app.input.drag_move) {
    app.input.drag_from_x = cell_x;
    app.input.drag_from_y = cell_y;
    set_status("Drag to move the selected cells; release to drop them.");
    return TRUE;
  }
  app.input.drag_select = (event->state & GDK_SHIFT_MASK) != 0;
  if (app.input.drag_select) {
    select_cells(event->x, event->y);
    return TRUE;
  }
  if (app.input.drag_pan) return TRUE;

  // The checkpoint makes the whole stroke one undo step, even when it changes nothing.
  life_unselect(&app.e);
  pause_life();
  life_checkpoint(&app.e);
  paint(event->x, event->y);
  return TRUE;
}

gboolean motion(GtkWidget *widget, GdkEventMotion *event, gpointer) {
  gdk_event_request_motions(event);
  // Moving with the drag's button up means its release never came (the window lost the
  // pointer meanwhile): the drag ended, and this is an ordinary motion.
  if (app.input.drag_active && !drag_button_held(event->state)) end_drag(widget);
  if (app.input.drag_active) {
    if (app.input.drag_move) {
      app.input.drag_pointer_x = event->x;
      app.input.drag_pointer_y = event->y;
      int64_t dx = 0, dy = 0;
      drag_move_offset(&dx, &dy);
      g_autofree char *text = g_strdup_printf(
          "Moving the selected cells by %" G_GINT64_FORMAT ", %" G_GINT64_FORMAT ".", dx, dy);
      set_status(text);
      queue_canvas_draw();
      return TRUE;
    }
    if (app.input.drag_select) {
      select_cells(event->x, event->y);
    } else if (app.input.drag_pan) {
      app.view.offset_x += event->x - app.input.drag_pointer_x;
      app.view.offset_y += event->y - app.input.drag_pointer_y;
      view_rebase();
      queue_canvas_draw();
    } else {
      paint(event->x, event->y);
    }
    app.input.drag_pointer_x = event->x;
    app.input.drag_pointer_y = event->y;
    return TRUE;
  }
  int64_t i = 0, j = 0;
  view_cell(event->x, event->y, &i, &j);
  if (on_board(app.e, i, j)) {
    app.view.hover_x = i;
    app.view.hover_y = j;
    show_where();
  }
  queue_canvas_draw();  // the placement preview follows the pointer
  return TRUE;
}

gboolean release(GtkWidget *widget, GdkEventButton *event, gpointer) {
  if (!app.input.drag_active) return FALSE;
  if (event->button != drag_button) return TRUE;
  end_drag(widget);
  return TRUE;
}

gboolean grab_lost(GtkWidget *widget, GdkEventGrabBroken *, gpointer) {
  // Unmapped, minimised or grabbed away mid-drag: the release will not come to the canvas.
  if (app.input.drag_active) end_drag(widget);
  return FALSE;
}

void paint(double x, double y) {
  if (too_small_to_edit()) return;  // zoomed out during the stroke
  int64_t i = 0, j = 0;
  view_cell(x, y, &i, &j);
  const int64_t from_x = app.input.drag_has_last ? app.input.drag_last_x : i;
  const int64_t from_y = app.input.drag_has_last ? app.input.drag_last_y : j;
  const int alive = app.input.tool != kEraseTool;
  walk_line(from_x, from_y, i, j,
            [alive](int64_t cx, int64_t cy) { life_set(&app.e, cx, cy, alive); });
  app.input.drag_last_x = i;
  app.input.drag_last_y = j;
  app.input.drag_has_last = 1;
  update();
}

void select_cells(double x, double y) {
  if (too_small_to_edit()) return;
  int64_t i = 0, j = 0;
  view_cell(x, y, &i, &j);
  if (!on_board(app.e, i, j)) return;
  const int64_t from_x = app.input.drag_has_last ? app.input.drag_last_x : i;
  const int64_t from_y = app.input.drag_has_last ? app.input.drag_last_y : j;
  walk_line(from_x, from_y, i, j, [](int64_t cx, int64_t cy) {
    if (on_board(app.e, cx, cy)) life_select(&app.e, cx, cy);
  });
  app.input.drag_last_x = i;
  app.input.drag_last_y = j;
  app.input.drag_has_last = 1;
  app.view.cursor_shown = 1;
  show_selected_count();
  show_selection_controls();
  queue_canvas_draw();
}

void show_selected_count() {
  g_autofree char *text =
      g_strdup_printf("Selected %" G_GINT64_FORMAT
                      " cells. Enter: alive · Delete/Backspace: dead · Space: invert · Esc: clear",
                      selected_count(app.e));
  set_status(text);
}

void set_tool_buttons(GtkWidget *paint, GtkWidget *erase) {
  for (int i = 0; i < 2; ++i) {
    if (tool_buttons[i])
      g_object_remove_weak_pointer(G_OBJECT(tool_buttons[i]),
                                   reinterpret_cast<gpointer *>(&tool_buttons[i]));
    tool_buttons[i] = i == 0 ? paint : erase;
    if (tool_buttons[i])
      g_object_add_weak_pointer(G_OBJECT(tool_buttons[i]),
                                reinterpret_cast<gpointer *>(&tool_buttons[i]));
  }
}

void choose_tool(int index) {
  // The radio button's handler sets the tool, so the buttons always show it.
  if (GtkWidget *button = tool_buttons[index == kEraseTool ? 1 : 0]) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), TRUE);
  } else {
    app.input.tool = index;
  }
}

void select_tool(GtkToggleButton *button, gpointer data) {
  if (!gtk_toggle_button_get_active(button)) return;
  app.input.tool = GPOINTER_TO_INT(data);
  set_status(app.input.tool == kEraseTool ? "Drag to erase cells." : "Drag to paint cells.");
}

void toggle_pan(GtkToggleButton *button, gpointer) {
  app.input.pan = gtk_toggle_button_get_active(button);
}

void toggle_grid(GtkToggleButton *button, gpointer) {
  app.view.show_grid = gtk_toggle_button_get_active(button);
  queue_canvas_draw();
}
