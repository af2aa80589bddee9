// Files and pattern text dropped on the main window.
#include "drop.h"

#include <iterator>
#include <memory>
#include <string>

#include "app.h"
#include "canvas_dialogs.h"
#include "input.h"
#include "view.h"

namespace {

const GtkTargetEntry kDropTargets[] = {
    {const_cast<char *>("text/uri-list"), 0, kDropUris},
    {const_cast<char *>("UTF8_STRING"), 0, kDropText},
    {const_cast<char *>("text/plain;charset=utf-8"), 0, kDropText},
    {const_cast<char *>("text/plain"), 0, kDropText},
};

struct DroppedText {
  std::string text;
  int64_t x, y;
};

gboolean open_dropped(gpointer path) {
  g_autofree char *owned = static_cast<char *>(path);
  if (app.widgets.main_window) import_path(owned);
  return G_SOURCE_REMOVE;
}

gboolean stamp_dropped(gpointer data) {
  std::unique_ptr<DroppedText> dropped(static_cast<DroppedText *>(data));
  if (app.widgets.main_window) stamp_text(dropped->text.c_str(), dropped->x, dropped->y);
  return G_SOURCE_REMOVE;
}

// The cell under the window point (x, y), when the point is on the canvas.
bool cell_at(GtkWidget *window, gint x, gint y, int64_t *cell_x, int64_t *cell_y) {
  int cx = 0, cy = 0;
  if (!app.widgets.canvas ||
      !gtk_widget_translate_coordinates(window, app.widgets.canvas, x, y, &cx, &cy)) {
    return false;
  }
  if (cx < 0 || cy < 0 || cx >= gtk_widget_get_allocated_width(app.widgets.canvas) ||
      cy >= gtk_widget_get_allocated_height(app.widgets.canvas)) {
    return false;
  }
  view_cell(cx, cy, cell_x, cell_y);
  return true;
}

}  // namespace

void accept_drops() {
  gtk_drag_dest_set(app.widgets.main_window, GTK_DEST_DEFAULT_ALL, kDropTargets,
                    static_cast<gint>(std::size(kDropTargets)), GDK_ACTION_COPY);
  g_signal_connect(app.widgets.main_window, "drag-data-received", G_CALLBACK(drop_received),
                   nullptr);
}

void drop_received(GtkWidget *widget, GdkDragContext *context, gint x, gint y,
                   GtkSelectionData *data, guint info, guint time, gpointer) {
  bool accepted = false;
  if (info == kDropUris) {
    g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
    char *path = uris && uris[0] ? g_filename_from_uri(uris[0], nullptr, nullptr) : nullptr;
    if (path) {
      g_idle_add(open_dropped, path);
      accepted = true;
    }
  } else if (info == kDropText) {
    g_autofree char *text = reinterpret_cast<char *>(gtk_selection_data_get_text(data));
    int64_t cell_x = 0, cell_y = 0;
    if (text && cell_at(widget, x, y, &cell_x, &cell_y)) {
      auto dropped = std::make_unique<DroppedText>(DroppedText{text, cell_x, cell_y});
      g_idle_add(stamp_dropped, dropped.release());
      accepted = true;
    }
  }
  if (context) gtk_drag_finish(context, accepted, FALSE, time);
}
