// Start-up, the main window and its widget tree, the widget helpers and the orderly close.
#include "window.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>

#include "actions.h"
#include "advance.h"
#include "app.h"
#include "canvas_dialogs.h"
#include "commands.h"
#include "drop.h"
#include "graph.h"
#include "input.h"
#include "install_paths.h"
#include "instance.h"
#include "layers.h"
#include "notes.h"
#include "pattern_cards.h"
#include "patterns.h"
#include "persist.h"
#include "picture_dialogs.h"
#include "playback.h"
#include "theme.h"
#include "view.h"

// The state the whole shell shares. The build functions below store borrowed widget handles in it,
// signal handlers reach their widgets through it, and close_app sets those handles back to null,
// so code that can run late has to test app.main_window first, as open_command_line_file does.
AppState app;
// Optional hooks; a null one is skipped at the place of its call. draw_tour_shade and first_tour
// are read once during app_start and so must be set before it, while end_tour is read at the
// moment the window is asked to close.
ShellLayers layers;

static constexpr int kWindowWidth = 1400;
static constexpr int kWindowHeight = 900;
static constexpr int kWindowMinWidth = 1120;
static constexpr int kWindowMinHeight = 760;
// Room for the window manager's title bar and frame, which lie outside these sizes; the window
// is centred as it is without them, so the height leaves a title bar's room above and below.
static constexpr int kFrameWidth = 0;
static constexpr int kFrameHeight = 80;
static constexpr int kSidebarWidth = 280;
static constexpr int kIconSize = 42;
static constexpr int kCardSpacing = 3;
static constexpr int kCardsInView = 8;  // the library shows at least this many cards
static constexpr int kGraphHeight = 80;
static constexpr int kSpeedScaleWidth = 170;
// Six characters hold the longest texts zoom_text gives, "1:1024" and "1:2^30".
static constexpr int kZoomLabelChars = 6;
static constexpr int kDialogWidth = 560;
// An index into patterns, read by draw_default_board when the program starts.
static constexpr int kDefaultPattern = 1;  // "Pulsar"
static constexpr double kDefaultDensity = 25;
static constexpr guint kStartFilePeriodMs = 20;  // the command line's file waits for the canvas
// With the 20 ms period this bounds the wait at about 250 × 20 ms = 5 seconds.
static constexpr int kStartFileTries = 250;

static constexpr char kClassicRules[] =
    "Rules\n\nThree neighbors bring a cell to life.\nTwo or three keep it alive.\n"
    "Everything else fades.";
static constexpr char kReadyMessage[] =
    "Ready. Draw cells or choose a pattern.  •  P: start or stop  •  Space: invert cells  •  "
    "Wheel: zoom  •  F1: keyboard shortcuts";

// Tour-area of the buttons by command; any other command gets "".
struct TourArea {
  const char *command;
  const char *area;
};
static const TourArea kButtonAreas[] = {
    {"save-pattern", "Save to Pattern Library"},
    {"random", "Generate"},
    {"rules", "Edit Rules"},
    {"save-canvas", "Save Canvas"},
    {"load-canvas", "Save Canvas"},
    {"open", "Export"},
    {"save", "Export"},
    {"help", "Help"},
    {"shortcuts", "Help"},
    {"undo", "Undo"},
    {"redo", "Undo"},
    {"back", "Undo"},
    {"restart", "Undo"},
    {"clear", "Undo"},
    {"borders", "Specify Chart Size"},
    {"unselect", "Unselect"},
    {"fit", "Fit"},
    {"play", "Start"},
    {"step", "Start"},
    {"jump", "Start"},
    {"identify", "Identify"},  // explained by its tooltip, not by a tour step
};

static void set_tour_area(GtkWidget *widget, const char *area) {
  // The pointer itself is stored, with no copy and no destroy function, so the text must outlive
  // the widget. String literals do.
  g_object_set_data(G_OBJECT(widget), kTourAreaKey, const_cast<char *>(area));
}

GtkWidget *button(const char *text, const char *command) {
  GtkWidget *widget = gtk_button_new_with_label(text);
  gtk_actionable_set_action_name(GTK_ACTIONABLE(widget), command_action(command));
  const char *area = "";
  for (const TourArea &entry : kButtonAreas) {
    if (std::strcmp(entry.command, command) == 0) area = entry.area;
  }
  set_tour_area(widget, area);
  return widget;
}

GtkWidget *label(const char *text, const char *css_class) {
  GtkWidget *widget = gtk_label_new(text);
  // GTK centres a label's text by default. Zero puts it at the start of the space the label is
  // given, which shows once the label is packed to expand.
  gtk_label_set_xalign(GTK_LABEL(widget), 0);
  if (css_class) gtk_style_context_add_class(gtk_widget_get_style_context(widget), css_class);
  return widget;
}

void margin(GtkWidget *widget, int pixels) {
  gtk_widget_set_margin_start(widget, pixels);
  gtk_widget_set_margin_end(widget, pixels);
  gtk_widget_set_margin_top(widget, pixels);
  gtk_widget_set_margin_bottom(widget, pixels);
}

GtkWidget *popup(const char *title) {
  GtkWidget *dialog = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dialog), title);
  if (app.widgets.main_window) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(app.widgets.main_window));
  }
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_default_size(GTK_WINDOW(dialog), kDialogWidth, -1);
  gtk_container_set_border_width(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))),
                                 24);
  return dialog;
}

// The window a message answers: the topmost visible modal dialog over the main window, or
// the main window itself.
static GtkWindow *answered_window() {
  GtkWindow *found = app.widgets.main_window ? GTK_WINDOW(app.widgets.main_window) : nullptr;
  GList *windows = gtk_window_list_toplevels();
  for (GList *item = windows; item; item = item->next) {
    GtkWindow *window = GTK_WINDOW(item->data);
    if (window != found && GTK_IS_DIALOG(window) && gtk_window_get_modal(window) &&
        gtk_widget_get_mapped(GTK_WIDGET(window)) &&
        gtk_window_get_transient_for(window) == found) {
      found = window;
    }
  }
  g_list_free(windows);
  return found;
}

// Centres the message across the parent and puts its top at fields_bottom, then shifts it into the
// area. For a parent at x 100, 600 wide, a 400 × 200 message gets x = 100 + (600 - 400) / 2 = 200.
// With fields_bottom 420 and an area from 0 to 600, y = min(420, 600 - 200) = 400, which is 20
// pixels up over the fields.
GdkRectangle message_place(const GdkRectangle &parent, int fields_bottom, const GdkRectangle &area,
                           int width, int height) {
  GdkRectangle place{parent.x + (parent.width - width) / 2, fields_bottom, width, height};
  // Inside the area; when it cannot stay below the fields it moves up over them as little as
  // it must.
  place.x = std::max(area.x, std::min(place.x, area.x + area.width - width));
  // The lower limit is applied last, so it wins when the message is taller than the area: the top
  // edge stays in view and the bottom runs out. The same order keeps the left edge in view for x.
  place.y = std::max(area.y, std::min(place.y, area.y + area.height - height));
  return place;
}

// The dialog's row of buttons (a button box somewhere in its content box), or null.
static GtkWidget *button_row(GtkWidget *widget) {
  // A GtkButtonBox is itself a GtkBox, so this test has to come first; otherwise the search would
  // go down into the row and look among its buttons.
  if (GTK_IS_BUTTON_BOX(widget)) return widget;
  // The search enters boxes and no other container, so a button row inside a grid or a scrolled
  // window is not found.
  if (!GTK_IS_BOX(widget)) return nullptr;
  GtkWidget *found = nullptr;
  GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList *item = children; item && !found; item = item->next)
    found = button_row(GTK_WIDGET(item->data));
  g_list_free(children);
  return found;
}

// Puts the message over the dialog it answers, below that dialog's fields: its top edge on the
// row of buttons, which the modal message makes unusable anyway.
static void place_over_buttons(GtkWidget *message, GtkWindow *parent) {
  GdkWindow *parent_window = gtk_widget_get_window(GTK_WIDGET(parent));
  // A window that is not realised has no GdkWindow and so no place on the screen to work from. The
  // message then keeps whatever position it already has.
  if (!GTK_IS_DIALOG(parent) || !parent_window) return;
  // The fields are everything above the row of buttons.
  GtkWidget *buttons = button_row(gtk_dialog_get_content_area(GTK_DIALOG(parent)));
  // The row's top left corner (0, 0), translated into the dialog's coordinates, gives the height
  // at which the fields end. The x result is not needed. The translation fails while either widget
  // is unrealised.
  int fields_bottom = 0, unused = 0;
  if (!buttons || !gtk_widget_translate_coordinates(buttons, GTK_WIDGET(parent), 0, 0, &unused,
                                                    &fields_bottom)) {
    return;
  }
  int origin_x = 0, origin_y = 0;
  // The origin turns the dialog's own coordinates into screen coordinates: a row 300 pixels down
  // in a dialog whose origin is at y 150 lies at 450.
  gdk_window_get_origin(parent_window, &origin_x, &origin_y);
  GdkRectangle frame{};
  // The frame includes the window manager's border and title bar, which the widget's allocation
  // does not.
  gdk_window_get_frame_extents(parent_window, &frame);
  GdkRectangle area{};
  // The work area leaves out panels and docks, so the message is kept clear of them on the
  // parent's monitor.
  gdk_monitor_get_workarea(
      gdk_display_get_monitor_at_window(gdk_window_get_display(parent_window), parent_window),
      &area);
  GtkRequisition size{};
  // The natural size is asked for because the first call comes before the message is shown, when
  // it has no allocation yet.
  gtk_widget_get_preferred_size(message, nullptr, &size);
  // The message's own frame is unknown before it is mapped, so the parent's decoration is taken as
  // the measure. A frame of 580 × 437 around a 560 × 400 dialog adds 20 to the message's width and
  // 37 to its height.
  const int extra_width = frame.width - gtk_widget_get_allocated_width(GTK_WIDGET(parent));
  const int extra_height = frame.height - gtk_widget_get_allocated_height(GTK_WIDGET(parent));
  const GdkRectangle place = message_place(frame, origin_y + fields_bottom, area,
                                           size.width + extra_width, size.height + extra_height);
  gtk_window_move(GTK_WINDOW(message), place.x, place.y);
}

// A window manager may centre a dialog over its parent at map time whatever was asked; the
// move is asked again once the message is on screen.
static gboolean place_when_mapped(GtkWidget *message, GdkEvent *, gpointer parent) {
  place_over_buttons(message, GTK_WINDOW(parent));
  // FALSE lets the event go on to its other handlers.
  return FALSE;
}

void error_popup(const char *message) {
  GtkWindow *parent = answered_window();
  GtkWidget *dialog = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_ERROR,
      GTK_BUTTONS_NONE, "%s", kErrorTitle);
  gtk_window_set_title(GTK_WINDOW(dialog), kErrorTitle);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message);
  GList *texts = gtk_container_get_children(
      GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
  for (GList *item = texts; item; item = item->next) {
    if (GTK_IS_LABEL(item->data)) gtk_label_set_max_width_chars(GTK_LABEL(item->data), 64);
  }
  g_list_free(texts);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Close", GTK_RESPONSE_CLOSE);
  end_buttons(dialog);
  if (parent && GTK_IS_DIALOG(parent) && GTK_WIDGET(parent) != app.widgets.main_window) {
    place_over_buttons(dialog, parent);
    g_signal_connect(dialog, "map-event", G_CALLBACK(place_when_mapped), parent);
  } else {
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  }
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

// Finds the row through the Close button's parent, so the dialog must already have a button with
// the response GTK_RESPONSE_CLOSE.
void end_buttons(GtkWidget *message) {
  GtkWidget *area = gtk_widget_get_parent(
      gtk_dialog_get_widget_for_response(GTK_DIALOG(message), GTK_RESPONSE_CLOSE));
  if (GTK_IS_BUTTON_BOX(area)) gtk_button_box_set_layout(GTK_BUTTON_BOX(area), GTK_BUTTONBOX_END);
}

GtkWidget *entry(GtkWidget *box, const char *caption, const char *text) {
  GtkWidget *field = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(field), text);
  // Enter in any field presses the dialog's default button.
  gtk_entry_set_activates_default(GTK_ENTRY(field), TRUE);
  gtk_box_pack_start(GTK_BOX(box), label(caption, "muted"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), field, FALSE, FALSE, 0);
  // The box owns the field. The returned pointer is borrowed, so its text must be read before the
  // dialog is destroyed.
  return field;
}

// Has the signature of a GClosureNotify, so a signal connection can own a path allocated by GLib
// and release it when the handler is disconnected.
void path_destroy(gpointer data, GClosure *) {
  g_free(data);
}

// Packing helpers: `expand` children take the free space, the others keep their natural size.
static void pack(GtkWidget *box, GtkWidget *child) {
  gtk_box_pack_start(GTK_BOX(box), child, FALSE, FALSE, 0);
}
static void pack_expand(GtkWidget *box, GtkWidget *child) {
  gtk_box_pack_start(GTK_BOX(box), child, TRUE, TRUE, 0);
}
static GtkWidget *box(GtkOrientation orientation, int spacing, const char *css_class = nullptr) {
  GtkWidget *widget = gtk_box_new(orientation, spacing);
  if (css_class) gtk_style_context_add_class(gtk_widget_get_style_context(widget), css_class);
  return widget;
}
static GtkWidget *hbox(int spacing) {
  return box(GTK_ORIENTATION_HORIZONTAL, spacing);
}
static GtkWidget *vbox(int spacing) {
  return box(GTK_ORIENTATION_VERTICAL, spacing);
}

// The application icon at 42 × 42: the user's icon theme, then the system's, then the working
// directory. Null when none loads.
static GdkPixbuf *load_icon() {
  // A file that is absent or unreadable gives null and its error is dropped, which is what lets
  // load_icon go on to the next place. TRUE keeps the aspect ratio, so an image that is not square
  // is shorter on one side.
  auto try_load = [](const char *path) {
    return gdk_pixbuf_new_from_file_at_scale(path, kIconSize, kIconSize, TRUE, nullptr);
  };
  auto themed = [](const char *base) {
    return g_build_filename(base, "icons", "hicolor", "256x256", "apps", "quorvane.png", nullptr);
  };
  g_autofree char *user_path = themed(g_get_user_data_dir());
  // The caller owns the returned icon. A user's own copy comes before the system directories,
  // which are tried in the order GLib lists them.
  if (GdkPixbuf *icon = try_load(user_path)) return icon;
  for (const char *const *dir = g_get_system_data_dirs(); *dir; ++dir) {
    g_autofree char *path = themed(*dir);
    if (GdkPixbuf *icon = try_load(path)) return icon;
  }
  return try_load("app-icon.png");
}

// The sidebar's link: the README installed beside the program, or for a build that was never
// installed the one in its source tree. Owned by the caller.
static char *readme_uri() {
  const char *path = TESSALOOM_INSTALLED_README;
  // The source tree's copy is taken only when the installed one is absent and it exists itself.
  // With neither present the link still names the installed path.
  if (!g_file_test(path, G_FILE_TEST_IS_REGULAR) &&
      g_file_test(TESSALOOM_SOURCE_README, G_FILE_TEST_IS_REGULAR))
    path = TESSALOOM_SOURCE_README;
  return g_filename_to_uri(path, nullptr, nullptr);
}

// The library's least height: eight cards and a third of the next, whose cut edge shows that the
// list goes on. Measured again whenever the style sheet restyles the first card.
static void keep_cards_in_view() {
  GtkWidget *library = gtk_widget_get_parent(app.widgets.library_box);
  while (library && !GTK_IS_SCROLLED_WINDOW(library))
    library = gtk_widget_get_parent(library);
  GList *cards = gtk_container_get_children(GTK_CONTAINER(app.widgets.library_box));
  int card_height = 0;
  if (cards) gtk_widget_get_preferred_height(GTK_WIDGET(cards->data), nullptr, &card_height);
  g_list_free(cards);
  if (!library || card_height <= 0) return;
  const int step = card_height + kCardSpacing;
  // Natural and least height alike, so that the controls below get theirs first and the
  // library only the height left over.
  const int least = kCardsInView * step + card_height / 3;
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(library), least);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(library), least);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(library), TRUE);
}

static GtkWidget *build_sidebar(GdkPixbuf *icon) {
  GtkWidget *sidebar = box(GTK_ORIENTATION_VERTICAL, 16, "sidebar");
  gtk_widget_set_size_request(sidebar, kSidebarWidth, -1);
  GtkWidget *side = vbox(8);
  margin(side, 18);
  pack_expand(sidebar, side);

  GtkWidget *brand = hbox(10);
  if (icon) pack(brand, gtk_image_new_from_pixbuf(icon));
  GtkWidget *brand_text = vbox(4);
  pack(brand_text, label("Tessaloom", "brand"));
  pack(brand_text, label("v3.0", "muted"));
  pack_expand(brand, brand_text);
  pack(side, brand);

  pack(side, label("PATTERN LIBRARY", "caption"));
  GtkWidget *library = gtk_scrolled_window_new(nullptr, nullptr);
  set_tour_area(library, "Pattern Library");
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(library), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  // A scroll bar that is always drawn says that the library holds more than it shows.
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(library), FALSE);
  app.widgets.library_box = vbox(kCardSpacing);
  gtk_widget_set_margin_end(app.widgets.library_box, 4);  // off the scroll bar
  for (int i = 0; i < kPatternCount; ++i)
    pack(app.widgets.library_box, builtin_card(i));
  list_saved_cards(app.widgets.library_box, app.persistence.library_dir.get());
  gtk_container_add(GTK_CONTAINER(library), app.widgets.library_box);
  pack_expand(side, library);

  app.widgets.save_pattern = button("Save to Pattern Library", "save-pattern");
  pack(side, app.widgets.save_pattern);

  // The controls below the library take the height they need while the window has it and
  // scroll when it is short, so that the library keeps room for its cards.
  GtkWidget *controls_view = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(controls_view), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(controls_view), TRUE);
  GtkWidget *controls = vbox(4);
  gtk_container_add(GTK_CONTAINER(controls_view), controls);
  pack(side, controls_view);

  GtkWidget *density_row = hbox(8);
  pack_expand(density_row, label("Random %", "muted"));
  app.widgets.density = gtk_spin_button_new_with_range(0, 100, 1);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(app.widgets.density), kDefaultDensity);
  pack(density_row, app.widgets.density);
  pack(controls, density_row);
  GtkWidget *density_hint = label("Fills the specified amount of the grid randomly", "muted");
  gtk_label_set_line_wrap(GTK_LABEL(density_hint), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(density_hint), 32);
  pack(controls, density_hint);
  pack(controls, button("Generate", "random"));

  app.widgets.rules_label = label(kClassicRules, "muted");
  gtk_style_context_add_class(gtk_widget_get_style_context(app.widgets.rules_label), "rules");
  // A long rule's words wrap, so that the sidebar keeps the width of the classic wording.
  gtk_label_set_line_wrap(GTK_LABEL(app.widgets.rules_label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(app.widgets.rules_label), 38);
  pack(controls, app.widgets.rules_label);
  pack(controls, button("Edit Rules", "rules"));

  GtkWidget *canvas_row = hbox(6);
  pack_expand(canvas_row, button("Save Canvas", "save-canvas"));
  pack_expand(canvas_row, button("Load Canvas", "load-canvas"));
  pack(controls, canvas_row);
  GtkWidget *file_row = hbox(6);
  GtkWidget *import = button("Import", "open");
  gtk_widget_set_tooltip_text(import, "Import a pattern or canvas file (Ctrl+Shift+O)");
  pack_expand(file_row, import);
  GtkWidget *export_button = button("Export", "save");
  gtk_widget_set_tooltip_text(export_button, "Export to a file (Ctrl+E)");
  pack_expand(file_row, export_button);
  pack(file_row, picture_menu_button());
  pack(controls, file_row);

  GtkWidget *theme = gtk_combo_box_text_new();
  set_tour_area(theme, "Theme");
  for (const char *name : {"Dark", "Light", "Sepia"}) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(theme), name);
  }
  // Selected before the handler is connected, so that start-up stores no preferences.
  gtk_combo_box_set_active(GTK_COMBO_BOX(theme), app.view.theme);
  g_signal_connect(theme, "changed", G_CALLBACK(theme_changed), nullptr);
  // The theme selector and Help share a row, as Save and Load do.
  GtkWidget *theme_row = hbox(6);
  pack_expand(theme_row, theme);
  pack_expand(theme_row, button("Help", "help"));
  gtk_box_set_homogeneous(GTK_BOX(theme_row), TRUE);
  pack(controls, theme_row);

  GtkWidget *shortcuts = button("Keyboard Shortcuts", "shortcuts");
  gtk_widget_set_tooltip_text(shortcuts, "Keyboard Shortcuts (F1)");
  pack(controls, shortcuts);
  // Below the scrolling controls, so that however long the rule text grows the link stays whole.
  pack(side, label("v3.0 · Havrick", "muted"));
  g_autofree char *readme = readme_uri();
  GtkWidget *link = gtk_link_button_new_with_label(readme, "About Tessaloom (README)");
  gtk_widget_set_halign(link, GTK_ALIGN_START);
  pack(side, link);
  return sidebar;
}

static GtkWidget *build_header() {
  GtkWidget *header = hbox(8);
  margin(header, 22);
  GtkWidget *titles = vbox(6);
  app.widgets.title = label(app.e.name, "title");
  // The info button sits right after the name, however long the name is.
  GtkWidget *name_row = hbox(6);
  pack(name_row, app.widgets.title);
  app.widgets.notes_button = notes_button();
  pack(name_row, app.widgets.notes_button);
  pack(titles, name_row);
  pack(titles, label("TESSALOOM", "caption"));
  pack_expand(header, titles);
  app.widgets.undo = button("Undo", "undo");
  gtk_widget_set_tooltip_text(app.widgets.undo, "Undo (Ctrl+Z)");
  pack(header, app.widgets.undo);
  app.widgets.redo = button("Redo", "redo");
  pack(header, app.widgets.redo);
  app.widgets.back = button("Back", "back");
  pack(header, app.widgets.back);
  app.widgets.restart = button("Reset Gen 0", "restart");
  gtk_widget_set_tooltip_text(app.widgets.restart, "Reset Gen 0");
  pack(header, app.widgets.restart);
  pack(header, button("Clear", "clear"));
  pack(header, button("Help", "help"));
  return header;
}

static GtkWidget *build_canvas() {
  app.widgets.canvas = gtk_drawing_area_new();
  set_tour_area(app.widgets.canvas, "Canvas");
  gtk_widget_set_can_focus(app.widgets.canvas, TRUE);
  gtk_widget_set_margin_start(app.widgets.canvas, 16);
  gtk_widget_set_margin_end(app.widgets.canvas, 16);
  gtk_widget_add_events(app.widgets.canvas, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                                GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK |
                                                GDK_SMOOTH_SCROLL_MASK);
  g_signal_connect(app.widgets.canvas, "draw", G_CALLBACK(draw_board), nullptr);
  g_signal_connect(app.widgets.canvas, "button-press-event", G_CALLBACK(press), nullptr);
  g_signal_connect(app.widgets.canvas, "button-release-event", G_CALLBACK(release), nullptr);
  g_signal_connect(app.widgets.canvas, "motion-notify-event", G_CALLBACK(motion), nullptr);
  g_signal_connect(app.widgets.canvas, "grab-broken-event", G_CALLBACK(grab_lost), nullptr);
  g_signal_connect(app.widgets.canvas, "scroll-event", G_CALLBACK(scroll), nullptr);
  return app.widgets.canvas;
}

static GtkWidget *build_tools() {
  GtkWidget *tools = hbox(8);
  margin(tools, 16);
  GtkWidget *paint = gtk_radio_button_new_with_label(nullptr, "Paint");
  GtkWidget *erase = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(paint), "Erase");
  set_tour_area(paint, "Tools");
  set_tour_area(erase, "Tools");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(paint), TRUE);
  g_signal_connect(paint, "toggled", G_CALLBACK(select_tool), GINT_TO_POINTER(0));
  g_signal_connect(erase, "toggled", G_CALLBACK(select_tool), GINT_TO_POINTER(1));
  set_tool_buttons(paint, erase);
  pack(tools, paint);
  pack(tools, erase);

  app.widgets.pan_button = gtk_toggle_button_new_with_label("Pan");
  set_tour_area(app.widgets.pan_button, "Tools");
  gtk_style_context_add_class(gtk_widget_get_style_context(app.widgets.pan_button), "pan");
  g_signal_connect(app.widgets.pan_button, "toggled", G_CALLBACK(toggle_pan), nullptr);
  pack(tools, app.widgets.pan_button);

  GtkWidget *grid = gtk_check_button_new_with_label("Grid");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(grid), TRUE);
  g_signal_connect(grid, "toggled", G_CALLBACK(toggle_grid), nullptr);
  pack(tools, grid);

  app.widgets.unselect = button("Unselect", "unselect");
  pack(tools, app.widgets.unselect);
  pack_expand(tools, hbox(0));
  pack(tools, button("−", "minus"));
  app.widgets.zoom_label = label("100%", "muted");
  // Wide enough for "400%" and "1:1024", so the buttons beside it stay put as the zoom changes.
  gtk_label_set_width_chars(GTK_LABEL(app.widgets.zoom_label), kZoomLabelChars);
  gtk_label_set_xalign(GTK_LABEL(app.widgets.zoom_label), 0.5);
  pack(tools, app.widgets.zoom_label);
  pack(tools, button("+", "plus"));
  pack(tools, button("Fit", "fit"));
  return tools;
}

static GtkWidget *build_transport() {
  GtkWidget *transport = box(GTK_ORIENTATION_HORIZONTAL, 0, "transport");
  GtkWidget *row = hbox(14);
  margin(row, 18);
  pack_expand(transport, row);

  app.widgets.play = button("▶  Start", "play");
  gtk_style_context_add_class(gtk_widget_get_style_context(app.widgets.play), "play");
  gtk_widget_set_tooltip_text(app.widgets.play, "Start or stop playback (P)");
  pack(row, app.widgets.play);
  pack(row, button("Step", "step"));
  GtkWidget *jump = button("Jump", "jump");
  gtk_widget_set_tooltip_text(jump, "Jump to a generation (Ctrl+J)");
  pack(row, jump);
  GtkWidget *identify = button("Identify", "identify");
  gtk_widget_set_tooltip_text(identify, "What the selection, or the whole canvas, is (I)");
  pack(row, identify);

  GtkWidget *speed = vbox(4);
  app.widgets.speed_label = label("", "muted");
  app.widgets.speed_scale = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 10, 0.01);
  gtk_scale_set_draw_value(GTK_SCALE(app.widgets.speed_scale), FALSE);
  gtk_widget_set_tooltip_text(app.widgets.speed_scale,
                              "Seconds between steps; at 0 as fast as the screen redraws");
  gtk_widget_set_size_request(app.widgets.speed_scale, kSpeedScaleWidth, -1);
  gtk_range_set_value(GTK_RANGE(app.widgets.speed_scale), 1.0 / app.e.speed);
  show_duration(gtk_range_get_value(GTK_RANGE(app.widgets.speed_scale)));
  g_signal_connect(app.widgets.speed_scale, "value-changed", G_CALLBACK(speed_change), nullptr);
  pack(speed, app.widgets.speed_label);
  pack(speed, app.widgets.speed_scale);
  pack(row, speed);
  pack(row, build_step_control());

  pack_expand(row, hbox(0));
  app.widgets.auto_fit = gtk_check_button_new_with_label("Auto Fit");
  gtk_widget_set_tooltip_text(app.widgets.auto_fit,
                              "Keep the whole pattern in view during playback and after jumps");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(app.widgets.auto_fit), app.view.auto_fit != 0);
  g_signal_connect(app.widgets.auto_fit, "toggled", G_CALLBACK(toggle_auto_fit), nullptr);
  pack(row, app.widgets.auto_fit);
  app.widgets.wrap_check = gtk_check_button_new_with_label("Wrap edges");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(app.widgets.wrap_check), app.e.wrap != 0);
  g_signal_connect(app.widgets.wrap_check, "toggled", G_CALLBACK(toggle_wrap), nullptr);
  pack(row, app.widgets.wrap_check);
  return transport;
}

static GtkWidget *build_right_column() {
  GtkWidget *column = vbox(0);
  pack(column, build_header());

  GtkWidget *info_row = hbox(12);
  app.widgets.info = label("", "muted");
  gtk_widget_set_margin_start(app.widgets.info, 22);
  gtk_widget_set_margin_bottom(app.widgets.info, 18);
  pack_expand(info_row, app.widgets.info);
  // Kept off the window's right edge and the graph, in line with the header's buttons.
  GtkWidget *chart_size = button("Specify Chart Size", "borders");
  gtk_widget_set_margin_end(chart_size, 22);
  gtk_widget_set_margin_bottom(chart_size, 8);
  pack(info_row, chart_size);
  pack(column, info_row);

  app.widgets.graph = gtk_drawing_area_new();
  gtk_widget_set_size_request(app.widgets.graph, -1, kGraphHeight);
  gtk_widget_set_margin_start(app.widgets.graph, 16);
  gtk_widget_set_margin_end(app.widgets.graph, 16);
  gtk_widget_set_margin_bottom(app.widgets.graph, 12);
  set_tour_area(app.widgets.graph, "Population Graph");
  gtk_widget_set_tooltip_text(app.widgets.graph, "Live cells over time — latest 2,048 steps");
  atk_object_set_name(gtk_widget_get_accessible(app.widgets.graph), "Live cells over time");
  g_signal_connect(app.widgets.graph, "draw", G_CALLBACK(draw_population), nullptr);
  pack(column, app.widgets.graph);

  pack_expand(column, build_canvas());
  pack(column, build_tools());
  pack(column, build_transport());

  GtkWidget *status_row = hbox(12);
  margin(status_row, 16);
  app.widgets.status = label(kReadyMessage, "muted");
  gtk_label_set_line_wrap(GTK_LABEL(app.widgets.status), TRUE);
  pack_expand(status_row, app.widgets.status);
  app.widgets.where = label("", "muted");
  gtk_widget_set_valign(app.widgets.where, GTK_ALIGN_CENTER);
  pack(status_row, app.widgets.where);
  pack(status_row, build_progress_area());
  pack(column, status_row);
  return column;
}

MainWindowSizes main_window_sizes(int area_width, int area_height) {
  const int width = std::max(area_width - kFrameWidth, 1);
  const int height = std::max(area_height - kFrameHeight, 1);
  return {std::min(kWindowWidth, width), std::min(kWindowHeight, height),
          std::min(kWindowMinWidth, width), std::min(kWindowMinHeight, height)};
}

static void build_window() {
  app.widgets.main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow *window = GTK_WINDOW(app.widgets.main_window);
  gtk_window_set_title(window, "Tessaloom");
  GdkRectangle area{0, 0, kWindowWidth + kFrameWidth, kWindowHeight + kFrameHeight};
  GdkDisplay *display = gdk_display_get_default();
  GdkMonitor *monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  const MainWindowSizes sizes = main_window_sizes(area.width, area.height);
  gtk_window_set_default_size(window, sizes.width, sizes.height);
  gtk_widget_set_size_request(app.widgets.main_window, sizes.min_width, sizes.min_height);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  install_actions(app.widgets.main_window);
  g_signal_connect(app.widgets.main_window, "delete-event", G_CALLBACK(delete_window), nullptr);
  g_signal_connect(app.widgets.main_window, "destroy", G_CALLBACK(close_app), nullptr);
  g_signal_connect(app.widgets.main_window, "key-press-event", G_CALLBACK(keys), nullptr);
  accept_drops();

  g_autoptr(GdkPixbuf) icon = load_icon();
  if (icon) gtk_window_set_icon(window, icon);

  GtkWidget *overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(app.widgets.main_window), overlay);
  GtkWidget *root = hbox(0);
  gtk_container_add(GTK_CONTAINER(overlay), root);
  app.widgets.tour_shade = gtk_drawing_area_new();
  gtk_widget_set_hexpand(app.widgets.tour_shade, TRUE);
  gtk_widget_set_vexpand(app.widgets.tour_shade, TRUE);
  gtk_widget_set_no_show_all(app.widgets.tour_shade, TRUE);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), app.widgets.tour_shade);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), app.widgets.tour_shade, TRUE);
  if (layers.draw_tour_shade) {
    g_signal_connect(app.widgets.tour_shade, "draw", layers.draw_tour_shade, nullptr);
  }

  pack(root, build_sidebar(icon));
  GList *cards = gtk_container_get_children(GTK_CONTAINER(app.widgets.library_box));
  if (cards) {
    g_signal_connect(cards->data, "style-updated",
                     G_CALLBACK(+[](GtkWidget *, gpointer) { keep_cards_in_view(); }), nullptr);
  }
  g_list_free(cards);
  keep_cards_in_view();
  pack_expand(root, build_right_column());
}

void draw_default_board(LifeEngine *engine) {
  const PatternDef &pulsar = patterns[kDefaultPattern];
  // The first row's length is taken as the width of the pattern, so that row must not be shorter
  // than the others if the centring is to hold.
  const int width = static_cast<int>(std::strlen(pulsar.row_strings[0]));
  // A 13 × 13 pattern on a board of 100 columns and 80 rows starts at column (100 - 13) / 2 = 43
  // and row (80 - 13) / 2 = 33; the odd cell is left over on the right and below.
  const int32_t left = (engine->cols - width) / 2;
  const int32_t top = (engine->rows - pulsar.row_count) / 2;
  for (int r = 0; r < pulsar.row_count; ++r) {
    for (int k = 0; pulsar.row_strings[r][k]; ++k) {
      // Other characters leave the cell as it is and clear nothing, so the engine should arrive
      // with an empty board.
      if (pulsar.row_strings[r][k] == 'O') life_set(engine, left + k, top + r, 1);
    }
  }
  // Called once, after the last cell is set, so it takes in the finished pattern and not a part of
  // it.
  life_remember(engine);
}

// TRUE stops the close and FALSE lets GTK go on to destroy the window.
gboolean delete_window(GtkWidget *, GdkEvent *, gpointer) {
  // A close request during the tour ends the tour, then closes as at any other time.
  if (layers.end_tour) layers.end_tour();
  // Playback stops before the questions, because their dialogs run a main loop in which the board
  // would otherwise keep changing.
  pause_life();
  // A smoke test has nobody to answer a question, so it closes at once.
  if (app.smoke_test) return FALSE;
  // The second question is put only when the first was answered in favour of closing; a refusal of
  // either keeps the window.
  return confirm_unsaved() && confirm_recovery_lost() ? FALSE : TRUE;
}

void close_app(GtkWidget *, gpointer) {
  advance_shutdown();
  picture_job_shutdown();
  recovery_flush();
  end_placement();
  if (app.playback.timer) {
    g_source_remove(app.playback.timer);
    app.playback.timer = 0;
  }
  app.playback.running = 0;
  // The tree is going away: drop the borrowed handles so that a late refresh finds no window.
  app.widgets.tour_shade = app.widgets.main_window = app.widgets.canvas = app.widgets.graph =
      app.widgets.title = app.widgets.info = nullptr;
  app.widgets.status = app.widgets.play = app.widgets.undo = app.widgets.restart =
      app.widgets.zoom_label = app.widgets.speed_label = nullptr;
  app.widgets.wrap_check = app.widgets.speed_scale = app.widgets.density = app.widgets.pan_button =
      app.widgets.redo = app.widgets.back = nullptr;
  app.widgets.unselect = app.widgets.save_pattern = app.widgets.rules_label =
      app.widgets.library_box = nullptr;
  app.widgets.notes_button = app.widgets.where = app.widgets.auto_fit = nullptr;
  if (app.widgets.css) {
    gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(),
                                                 GTK_STYLE_PROVIDER(app.widgets.css));
    g_clear_object(&app.widgets.css);
  }
  life_destroy(&app.e);
  if (gtk_main_level() > 0) gtk_main_quit();
}

// Waits for the first framing of the view (which needs the canvas's size), so that the imported
// canvas is framed after it and in the real size, then imports the file; after kStartFileTries
// attempts it imports anyway.
static gboolean open_command_line_file(gpointer path) {
  static int tries = 0;
  if (app.widgets.main_window && !app.view.cursor_placed && ++tries < kStartFileTries) {
    return G_SOURCE_CONTINUE;
  }
  g_autofree char *owned = static_cast<char *>(path);
  if (app.widgets.main_window) import_path(owned);
  return G_SOURCE_REMOVE;
}

bool smoke_test_requested(int argc, char **argv) {
  // The option counts only as the first argument; after a file name it is not noticed.
  return argc > 1 && std::strcmp(argv[1], "--smoke-test") == 0;
}

void app_start(int argc, char **argv, const StorageFolders *folders) {
  app.smoke_test = smoke_test_requested(argc, argv);
  gtk_init(&argc, &argv);
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  // A write past the file-size limit then fails with EFBIG and its message, instead of killing
  // the window with a temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);

  life_init(&app.e);
  draw_default_board(&app.e);
  app.view.show_grid = 1;
  app.view.hover_x = app.e.cursor_x;
  app.view.hover_y = app.e.cursor_y;
  app.view.cursor_shown = 1;
  app.view.scale = kCellPixels;
  const StorageFolders chosen = folders ? *folders : default_storage_folders();
  const bool writer = instance_lock(chosen.data_dir.c_str());
  storage_start(chosen, writer);

  app.widgets.css = gtk_css_provider_new();
  apply_theme();
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                            GTK_STYLE_PROVIDER(app.widgets.css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  build_window();

  gtk_widget_show_all(app.widgets.main_window);
  gtk_widget_grab_focus(app.widgets.canvas);
  update();
  announce_damaged_recovery();
  if (!writer) instance_announce_read_only();
  g_idle_add(initial_fit, nullptr);
  // A file on the command line opens as Import opens one, over the recovered canvas.
  if (!app.smoke_test && argc > 1) {
    g_timeout_add(kStartFilePeriodMs, open_command_line_file, g_strdup(argv[1]));
  }
  if (!app.smoke_test && !app.persistence.tour_seen && layers.first_tour) {
    g_idle_add(layers.first_tour, nullptr);
  }
}

int app_run() {
  gtk_main();
  app.persistence.recovery_path.reset();
  return 0;
}

int app_main(int argc, char **argv) {
  const StorageFolders folders = default_storage_folders();
  GtkApplication *application = instance_claim(folders.data_dir.c_str(), argc, argv);
  if (!application) return 0;  // the window already running on these folders took over
  set_shell_application(application);
  app_start(argc, argv, &folders);
  // The instance keeps its name on the bus until the process ends, which releases it.
  return app_run();
}
