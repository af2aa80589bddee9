// The guided tour: the step table, the step dialogs and the shade with its spotlight holes.
#include "tour.h"

#include <algorithm>
#include <cstring>

#include "app.h"
#include "layers.h"
#include "persist.h"
#include "playback.h"
#include "view.h"
#include "window.h"

const TourStep tour_steps[kTourStepCount] = {
    {"Welcome to Tessaloom", "Canvas",
     "This tour covers the canvas, simulation, patterns, editing, files, rules and themes. Help "
     "restarts it anytime. Your canvas is preserved during the tour."},
    {"An infinite canvas", "Specify Chart Size",
     "The canvas is infinite by default. Pan and zoom to explore in any direction. Specify Chart "
     "Size opens width and height fields: Apply sets a finite canvas, and Infinite returns to an "
     "infinite canvas. Wrap edges is available only on a finite canvas and connects opposite "
     "sides."},
    {"Paint, erase and pan", "Tools",
     "Drag to paint or erase. B chooses Paint; E chooses Erase. Pan is outlined when off and "
     "filled when on; H toggles it. Hold Alt (Option on Mac) while dragging for temporary "
     "panning."},
    {"Zoom and find your cells", "Fit",
     "Scroll or pinch to zoom around the pointer. + and − zoom in and out. F or Fit centers the "
     "living cells. Grid toggles the grid lines."},
    {"Navigate and select", "Unselect",
     "The cell cursor starts at the canvas centre and stays separate from the mouse pointer. Arrow "
     "keys move the cell cursor. Shift+arrow keys and Shift+drag add squares to a selection. The "
     "selection stays while you move the cursor. Click Unselect or press Esc once to clear it."},
    {"Edit selected cells", "",
     "Enter makes selected squares alive. Delete or Backspace makes them dead. Space inverts alive "
     "and dead. Without a selection, these keys act on the cursor square. Each edit is one "
     "undoable action."},
    {"Copy and paste", "Canvas",
     "Ctrl+C copies the selected squares. Ctrl+V pastes the copied block centered on the current "
     "cursor square. The rest of the canvas stays intact."},
    {"Place a pattern", "Pattern Library",
     "Choosing a pattern starts a translucent placement preview under your pointer. Move it to the "
     "desired square and click to place it. Placement adds the pattern’s live cells and preserves "
     "existing cells, including those under blank pattern squares. Esc cancels the preview."},
    {"Save your own patterns", "Save to Pattern Library",
     "Select squares, click Save to Pattern Library and give the pattern a name. It is stored "
     "locally and remains in the library after restarting the app. The button is disabled when "
     "nothing is selected."},
    {"Run the simulation", "Start",
     "Start and Stop control playback. Step or . advances one generation. Duration is seconds "
     "between generations, from 0.1 to 10. Generation and Live cells show progress. Equilibrium "
     "reached appears when the grid stops changing; counting continues."},
    {"Live-cell history", "Population Graph",
     "The line shows how the live-cell count changes over the latest 2,048 generations, without "
     "axes or scale labels. Step and playback extend it; edits update the current point. Back, "
     "Undo and Redo restore the matching graph. Clear, Generate and Reset Gen 0 start a fresh "
     "line. Saved canvases keep this history."},
    {"Undo, redo and time travel", "Undo",
     "Ctrl+Z undoes; Ctrl+Y redoes. Back returns to an earlier generation. Reset Gen 0 or Ctrl+R "
     "restores the generation-zero canvas. Clear empties the canvas. These changes can be undone."},
    {"Generate a random canvas", "Generate",
     "Random % gives each cell that chance of being alive; the resulting count is approximate. "
     "Generate fills the visible region on an infinite canvas, or the whole finite grid. Generate "
     "replaces the current cells and can be undone."},
    {"Edit the rules", "Edit Rules",
     "Edit Rules changes survival minimum, survival maximum and birth neighbor counts. Counts are "
     "0–8; minimum must not exceed maximum. Birth at zero requires a finite canvas. Reset to "
     "Classic Conway restores survival 2–3 and birth 3."},
    {"Save and load locally", "Save Canvas",
     "Ctrl+S or Save Canvas opens a name popup. Load Canvas or Ctrl+O lists locally saved "
     "canvases. Editing a loaded canvas lets you overwrite it or save a new copy. Closing unsaved "
     "work offers Save, Discard and Cancel. Recovery autosaving does not count as an explicit "
     "save."},
    {"Import and export", "Export",
     "Import opens a canvas file. Export saves a copy to share or use on another device. Save "
     "Canvas keeps your work in the app’s library."},
    {"Choose a theme", "Theme", "You can switch between Dark, Light and Sepia themes here."},
};

static constexpr int kTextWidthChars = 62;
static constexpr double kHoleMargin = 6;  // clear pixels around a spotlighted widget
static constexpr double kShadeAlpha = 0.6;
static constexpr double kOutlineWidth = 3;
static constexpr double kOutlineOffset = 2;  // outside the widget
static constexpr int kDialogGap = 16;        // between a step's dialog and its target's hole

static bool is_highlighted(GtkWidget *widget) {
  const char *area = static_cast<const char *>(g_object_get_data(G_OBJECT(widget), kTourAreaKey));
  return area && app.tour_highlight && std::strcmp(area, app.tour_highlight) == 0;
}

void highlight_widget(GtkWidget *widget, gpointer) {
  GtkStyleContext *style = gtk_widget_get_style_context(widget);
  if (is_highlighted(widget)) {
    gtk_style_context_add_class(style, kTourTargetClass);
  } else {
    gtk_style_context_remove_class(style, kTourTargetClass);
  }
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_foreach(GTK_CONTAINER(widget), highlight_widget, nullptr);
  }
}

void highlight_tour(const char *target) {
  app.tour_highlight = target;
  if (app.main_window) highlight_widget(app.main_window, nullptr);
  if (app.canvas) gtk_widget_queue_draw(app.canvas);
  if (app.tour_shade) {
    gtk_widget_set_visible(app.tour_shade, target != nullptr);
    gtk_widget_queue_draw(app.tour_shade);
  }
}

void spotlight_holes(GtkWidget *widget, gpointer data) {
  auto *cr = static_cast<cairo_t *>(data);
  int x = 0, y = 0;
  if (is_highlighted(widget) && gtk_widget_get_mapped(widget) && app.tour_shade &&
      gtk_widget_translate_coordinates(widget, app.tour_shade, 0, 0, &x, &y)) {
    cairo_rectangle(cr, x - kHoleMargin, y - kHoleMargin,
                    gtk_widget_get_allocated_width(widget) + 2 * kHoleMargin,
                    gtk_widget_get_allocated_height(widget) + 2 * kHoleMargin);
  }
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_foreach(GTK_CONTAINER(widget), spotlight_holes, cr);
  }
}

// GTK 3 paints a CSS outline only around a focused widget, so the "tour-target" outline of the
// style sheet (3 pixels, 2 pixels outside the widget) is drawn here, beneath the shade, which
// then darkens it wherever two holes overlap just as it darkens the widgets. The canvas draws
// its own line.
static void outline_targets(GtkWidget *widget, gpointer data) {
  auto *cr = static_cast<cairo_t *>(data);
  int x = 0, y = 0;
  if (widget != app.canvas && is_highlighted(widget) && gtk_widget_get_mapped(widget) &&
      app.tour_shade && gtk_widget_translate_coordinates(widget, app.tour_shade, 0, 0, &x, &y)) {
    const double inset = kOutlineOffset + kOutlineWidth / 2;
    cairo_rectangle(cr, x - inset, y - inset, gtk_widget_get_allocated_width(widget) + 2 * inset,
                    gtk_widget_get_allocated_height(widget) + 2 * inset);
  }
  if (GTK_IS_CONTAINER(widget)) gtk_container_foreach(GTK_CONTAINER(widget), outline_targets, cr);
}

gboolean draw_tour_shade(GtkWidget *widget, cairo_t *cr, gpointer) {
  if (!app.tour_highlight) return FALSE;
  cairo_save(cr);
  if (app.main_window) outline_targets(app.main_window, cr);
  color(cr, kAccent, 1);
  cairo_set_line_width(cr, kOutlineWidth);
  cairo_stroke(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget),
                  gtk_widget_get_allocated_height(widget));
  if (app.main_window) spotlight_holes(app.main_window, cr);
  cairo_set_source_rgba(cr, 0, 0, 0, kShadeAlpha);
  cairo_fill(cr);
  cairo_restore(cr);
  return FALSE;
}

static int overlap_area(const GdkRectangle &a, const GdkRectangle &b) {
  GdkRectangle both;
  return gdk_rectangle_intersect(&a, &b, &both) ? both.width * both.height : 0;
}

GdkRectangle tour_dialog_place(const GdkRectangle &area, const GdkRectangle &target, int width,
                               int height) {
  const GdkRectangle keep_clear{target.x - kDialogGap, target.y - kDialogGap,
                                target.width + 2 * kDialogGap, target.height + 2 * kDialogGap};
  const int centre_x = target.x + (target.width - width) / 2;
  const int centre_y = target.y + (target.height - height) / 2;
  struct Side {
    int x, y;
    int room;  // what is left over in the direction the dialog moves away from the target
  };
  const Side sides[] = {
      {centre_x, keep_clear.y + keep_clear.height,
       area.y + area.height - (keep_clear.y + keep_clear.height) - height},  // below
      {centre_x, keep_clear.y - height, keep_clear.y - area.y - height},     // above
      {keep_clear.x + keep_clear.width, centre_y,
       area.x + area.width - (keep_clear.x + keep_clear.width) - width},  // right
      {keep_clear.x - width, centre_y, keep_clear.x - area.x - width},    // left
  };
  GdkRectangle best{};
  int best_overlap = -1, best_room = 0;
  for (const Side &side : sides) {
    // Kept inside the area; a dialog larger than the area keeps its top-left corner in it.
    const GdkRectangle place{std::max(area.x, std::min(side.x, area.x + area.width - width)),
                             std::max(area.y, std::min(side.y, area.y + area.height - height)),
                             width, height};
    const int overlap = overlap_area(place, keep_clear);
    if (best_overlap < 0 || overlap < best_overlap ||
        (overlap == best_overlap && side.room > best_room)) {
      best = place;
      best_overlap = overlap;
      best_room = side.room;
    }
  }
  return best;
}

// Adds the allocation of every highlighted, mapped widget under `widget` to `bounds`, in the
// main window's coordinates, grown by the hole's margin.
static void target_bounds(GtkWidget *widget, GdkRectangle *bounds, bool *found) {
  int x = 0, y = 0;
  if (is_highlighted(widget) && gtk_widget_get_mapped(widget) &&
      gtk_widget_translate_coordinates(widget, app.main_window, 0, 0, &x, &y)) {
    const int margin = static_cast<int>(kHoleMargin);
    const GdkRectangle hole{x - margin, y - margin,
                            gtk_widget_get_allocated_width(widget) + 2 * margin,
                            gtk_widget_get_allocated_height(widget) + 2 * margin};
    if (*found) {
      gdk_rectangle_union(bounds, &hole, bounds);
    } else {
      *bounds = hole;
      *found = true;
    }
  }
  if (GTK_IS_CONTAINER(widget)) {
    GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList *item = children; item; item = item->next)
      target_bounds(GTK_WIDGET(item->data), bounds, found);
    g_list_free(children);
  }
}

// Moves the step's dialog beside the widgets the step spotlights, inside the main window, so
// that it does not hide what it talks about. The dialog's frame is taken to be as much larger
// than its contents as the main window's is (one window manager decorates both). Without a
// matching widget, or where the window system places dialogs itself, it stays centred.
static void place_step_dialog(GtkWidget *dialog) {
  if (!app.main_window || !gtk_widget_get_realized(app.main_window)) return;
  GdkRectangle target{};
  bool found = false;
  target_bounds(app.main_window, &target, &found);
  if (!found) return;
  GdkWindow *main = gtk_widget_get_window(app.main_window);
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(main, &origin_x, &origin_y);
  GdkRectangle frame{};
  gdk_window_get_frame_extents(main, &frame);
  const int extra_width = frame.width - gtk_widget_get_allocated_width(app.main_window);
  const int extra_height = frame.height - gtk_widget_get_allocated_height(app.main_window);
  target.x += origin_x;
  target.y += origin_y;
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(dialog), &width, &height);
  const GdkRectangle place =
      tour_dialog_place(frame, target, width + extra_width, height + extra_height);
  gtk_window_move(GTK_WINDOW(dialog), place.x, place.y);
}

// Shows step i as a modal dialog and returns its response; the dialog is gone afterwards.
static int run_step(int i) {
  const TourStep &step = tour_steps[i];
  GtkWidget *dialog = popup(step.title);
  GtkBox *content = GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog)));
  g_autofree char *counter =
      g_strdup_printf("GUIDED TOUR · %d / %zu", i + 1, static_cast<size_t>(kTourStepCount));
  gtk_box_pack_start(content, label(counter, "muted"), FALSE, FALSE, 0);
  GtkWidget *text = label(step.text, nullptr);
  gtk_widget_set_margin_top(text, 10);
  gtk_widget_set_margin_bottom(text, 12);
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(text), kTextWidthChars);
  gtk_box_pack_start(content, text, TRUE, TRUE, 0);

  gtk_dialog_add_button(GTK_DIALOG(dialog), "Skip", GTK_RESPONSE_CANCEL);
  if (i > 0) gtk_dialog_add_button(GTK_DIALOG(dialog), "Back", kTourBackResponse);
  const bool last = i + 1 == kTourStepCount;
  GtkWidget *next =
      gtk_dialog_add_button(GTK_DIALOG(dialog), last ? "Finish" : "Next", GTK_RESPONSE_ACCEPT);
  // Enter goes on to the next step; Escape still ends the tour.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // The contents are shown first so that the size the dialog will take is known before it maps.
  gtk_widget_show_all(GTK_WIDGET(content));
  place_step_dialog(dialog);
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(next);
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return response;
}

void tour_show() {
  pause_life();
  int i = 0;
  highlight_tour(tour_steps[i].target);
  for (;;) {
    const int response = run_step(i);
    if (response == kTourBackResponse && i > 0) {
      --i;
    } else if (response == GTK_RESPONSE_ACCEPT && i + 1 < kTourStepCount) {
      ++i;
    } else {
      break;  // Finish, Skip, closing the dialog or Escape
    }
    highlight_tour(tour_steps[i].target);
  }
  highlight_tour(nullptr);
  app.tour_seen = 1;
  save_preferences();
}

gboolean first_tour(gpointer) {
  tour_show();
  return FALSE;
}

void tour_install() {
  layers.show_tour = tour_show;
  layers.first_tour = first_tour;
  layers.draw_tour_shade = G_CALLBACK(draw_tour_shade);
}
