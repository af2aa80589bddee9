// The keyboard shortcuts window: the groups of the key table in two columns, an entry per title
// with each of its keys once, in a view that scrolls when the screen is too short for it.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app.h"
#include "key_table.h"

static constexpr KeyGroup kGroupOrder[] = {KeyGroup::kPlayback, KeyGroup::kView,
                                           KeyGroup::kEditing,  KeyGroup::kSelection,
                                           KeyGroup::kFiles,    KeyGroup::kTour};
static constexpr int kColumns = 2;
static constexpr int kMargin = 20;
static constexpr int kColumnSpacing = 40;
static constexpr int kTitleChars = 34;  // a longer title wraps, so that two columns stay narrow
// Room the window manager's frame and title bar take beside the window's own content.
static constexpr int kFrameWidth = 40;
static constexpr int kFrameHeight = 80;

static GtkWidget *open_window = nullptr;

GtkWidget *shortcuts_window() {
  return open_window;
}

struct Entry {
  std::string title;
  std::vector<std::string> keys;  // as key_label names them, each once
};

// The group's entries in table order.
static std::vector<Entry> group_entries(KeyGroup group) {
  std::vector<Entry> entries;
  for (const KeyBinding &binding : key_bindings()) {
    if (binding.group != group) continue;
    auto same = std::find_if(entries.begin(), entries.end(),
                             [&](const Entry &entry) { return entry.title == binding.title; });
    if (same == entries.end()) same = entries.insert(entries.end(), Entry{binding.title, {}});
    const std::string name = key_label(binding.key, binding.modifiers);
    if (std::find(same->keys.begin(), same->keys.end(), name) == same->keys.end())
      same->keys.push_back(name);
  }
  return entries;
}

static GtkWidget *text_label(const char *text) {
  GtkWidget *label = gtk_label_new(text);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_widget_set_visible(label, TRUE);
  return label;
}

// A heading, then a grid of rows as in a menu: what the keys do at the left, the keys at the
// right edge.
static GtkWidget *group_box(KeyGroup group) {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  g_autofree char *markup = g_markup_printf_escaped("<b>%s</b>", key_group_title(group));
  GtkWidget *heading = text_label(nullptr);
  gtk_label_set_markup(GTK_LABEL(heading), markup);
  gtk_box_pack_start(GTK_BOX(box), heading, FALSE, FALSE, 0);
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 16);
  int row = 0;
  for (const Entry &entry : group_entries(group)) {
    GtkWidget *keys = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_widget_set_valign(keys, GTK_ALIGN_START);
    gtk_widget_set_halign(keys, GTK_ALIGN_END);
    for (const std::string &name : entry.keys) {
      GtkWidget *key = text_label(name.c_str());
      gtk_label_set_xalign(GTK_LABEL(key), 0.5);
      gtk_style_context_add_class(gtk_widget_get_style_context(key), "keycap");
      gtk_box_pack_start(GTK_BOX(keys), key, FALSE, FALSE, 0);
    }
    GtkWidget *title = text_label(entry.title.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(title), TRUE);
    // As wide at its least as at its most, so that the height asked for at the least width,
    // which the scrolled view passes on, is the height it takes.
    gtk_label_set_width_chars(GTK_LABEL(title), kTitleChars);
    gtk_label_set_max_width_chars(GTK_LABEL(title), kTitleChars);
    gtk_widget_set_valign(title, GTK_ALIGN_START);
    gtk_widget_set_hexpand(title, TRUE);
    gtk_grid_attach(GTK_GRID(grid), title, 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), keys, 1, row, 1, 1);
    ++row;
  }
  gtk_box_pack_start(GTK_BOX(box), grid, FALSE, FALSE, 0);
  gtk_widget_show_all(box);
  return box;
}

// The work area of the monitor the main window is on, or of the first monitor.
static GdkRectangle work_area() {
  GdkRectangle area{0, 0, 1366, 768};
  GdkDisplay *display = gdk_display_get_default();
  GdkWindow *main =
      app.widgets.main_window ? gtk_widget_get_window(app.widgets.main_window) : nullptr;
  GdkMonitor *monitor = main ? gdk_display_get_monitor_at_window(display, main) : nullptr;
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

void show_shortcuts() {
  if (open_window) {
    gtk_window_present(GTK_WINDOW(open_window));
    return;
  }
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Keyboard Shortcuts");
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
  if (app.widgets.main_window) {
    gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(app.widgets.main_window));
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
  }
  // Escape closes it, as it closed the toolkit's own shortcuts window.
  g_signal_connect(window, "key-press-event",
                   G_CALLBACK(+[](GtkWidget *widget, GdkEventKey *event, gpointer) -> gboolean {
                     if (event->keyval != GDK_KEY_Escape) return FALSE;
                     gtk_widget_destroy(widget);
                     return TRUE;
                   }),
                   nullptr);

  // Groups fill the columns in order; a column takes groups until it holds about its share of
  // the entries.
  size_t total = 0;
  for (const KeyGroup group : kGroupOrder)
    total += group_entries(group).size();
  GtkWidget *columns = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kColumnSpacing);
  gtk_container_set_border_width(GTK_CONTAINER(columns), kMargin);
  GtkWidget *column = nullptr;
  size_t filled = 0;
  int started = 0;
  for (const KeyGroup group : kGroupOrder) {
    const size_t count = group_entries(group).size();
    if (!column || (started < kColumns && filled * kColumns >= total * started)) {
      column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 20);
      gtk_box_pack_start(GTK_BOX(columns), column, FALSE, FALSE, 0);
      ++started;
    }
    gtk_box_pack_start(GTK_BOX(column), group_box(group), FALSE, FALSE, 0);
    filled += count;
  }

  GtkWidget *scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroller), TRUE);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
  const GdkRectangle area = work_area();
  gtk_scrolled_window_set_max_content_width(GTK_SCROLLED_WINDOW(scroller),
                                            std::max(area.width - kFrameWidth, 1));
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller),
                                             std::max(area.height - kFrameHeight, 1));
  gtk_container_add(GTK_CONTAINER(scroller), columns);
  gtk_container_add(GTK_CONTAINER(window), scroller);
  open_window = window;
  g_signal_connect(window, "destroy",
                   G_CALLBACK(+[](GtkWidget *, gpointer) { open_window = nullptr; }), nullptr);
  gtk_widget_show_all(window);
}
