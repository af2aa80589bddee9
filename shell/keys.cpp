// The window's key handler with its shortcut table, the keyboard cell cursor, the edit of the
// selected cells, and copy and paste of blocks through the CLIPBOARD selection.
#include <algorithm>
#include <string>

#include "actions.h"
#include "advance.h"
#include "app.h"
#include "clipboard.h"
#include "commands.h"
#include "input.h"
#include "key_table.h"
#include "notes.h"
#include "pattern_formats.h"
#include "persist.h"
#include "playback.h"
#include "view.h"
#include "window.h"

namespace {

constexpr guint kCtrl = GDK_CONTROL_MASK;
constexpr guint kShift = GDK_SHIFT_MASK;

struct Direction {
  int dx, dy;
};
// Indexed by the cursor keys' arg.
constexpr Direction kDirections[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};

constexpr const char *kEditMessages[] = {
    "Made selected cells dead.",
    "Made selected cells alive.",
    "Inverted selected cells.",
};

GtkClipboard *clipboard() {
  return gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
}

gboolean move_cursor(int direction) {
  navigate(kDirections[direction].dx, kDirections[direction].dy, 0);
  return TRUE;
}

gboolean extend_selection(int direction) {
  navigate(kDirections[direction].dx, kDirections[direction].dy, 1);
  return TRUE;
}

gboolean edit(int mode) {
  edit_selected(mode);
  return TRUE;
}

// The window handles Escape before a popover could: an open one closes here.
void close_popovers() {
  GtkWidget *window = app.widgets.main_window;
  GtkWidget *focus = window ? gtk_window_get_focus(GTK_WINDOW(window)) : nullptr;
  if (GtkWidget *around = focus ? gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER) : nullptr)
    gtk_popover_popdown(GTK_POPOVER(around));
  GtkWidget *notes = notes_popover();
  if (notes && gtk_widget_get_visible(notes)) gtk_popover_popdown(GTK_POPOVER(notes));
}

}  // namespace

// Also hands the keyboard back to the canvas, so that a keyboard user who tabbed onto a button
// can return to the cell cursor.
void cancel_on_canvas() {
  // A jump stops as its Cancel button stops it; playback, which a jump pauses, stays as it is.
  if (jump_busy()) {
    advance_cancel();
    set_status("Jump cancelled.");
  }
  close_popovers();
  life_unselect(&app.e);
  end_placement();
  app.view.cursor_shown = 1;
  if (app.widgets.canvas) gtk_widget_grab_focus(app.widgets.canvas);
  update();  // also redraws the canvas
}

void copy_selection() {
  int count = 0;
  PatternRows rows = life_copy_selection(&app.e, &count);
  if (!rows) return;
  const std::string text = copy_text(rows.get(), count);
  gtk_clipboard_set_text(clipboard(), text.c_str(), -1);
}

// Anything but a block in the clipboard form or a pattern in a community format (RLE, Life,
// plaintext) is ignored without a word; playback pauses only for a block that is pasted.
void paste_at_cursor() {
  // The wait runs a nested main loop: the window may be closed and the engine released before
  // the clipboard's owner answers, and then nothing is left to paste into.
  g_autofree char *text = gtk_clipboard_wait_for_text(clipboard());
  if (!app.widgets.main_window) return;
  stamp_text(text, app.e.cursor_x, app.e.cursor_y);
}

namespace {

// The tool keys pass the key on after acting.
gboolean pick_tool(int index) {
  choose_tool(index);
  return FALSE;
}

// Goes through the button so that the button and app.input.pan stay one state.
gboolean flip_pan(int) {
  if (app.widgets.pan_button)
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(app.widgets.pan_button), !app.input.pan);
  return FALSE;
}

using enum KeyGroup;
using enum KeyScope;

// Tried in order; see keys for how modifiers match.
const KeyBinding kKeyBindings[] = {
    {GDK_KEY_p, 0, kWindow, "win.play", nullptr, 0, kPlayback, "Start or stop playback"},
    {GDK_KEY_period, 0, kWindow, "win.step", nullptr, 0, kPlayback, "Advance one step"},
    {GDK_KEY_bracketright, 0, kWindow, "win.step-up", nullptr, 0, kPlayback, "Raise the step"},
    {GDK_KEY_bracketleft, 0, kWindow, "win.step-down", nullptr, 0, kPlayback, "Lower the step"},
    {GDK_KEY_j, kCtrl, kWindow, "win.jump", nullptr, 0, kPlayback, "Jump to a generation"},

    {GDK_KEY_plus, 0, kWindow, "win.plus", nullptr, 0, kView, "Zoom in"},
    {GDK_KEY_equal, 0, kWindow, "win.plus", nullptr, 0, kView, "Zoom in"},
    {GDK_KEY_KP_Add, 0, kWindow, "win.plus", nullptr, 0, kView, "Zoom in"},
    {GDK_KEY_plus, kCtrl, kWindow, "win.plus", nullptr, 0, kView, "Zoom in"},
    {GDK_KEY_equal, kCtrl, kWindow, "win.plus", nullptr, 0, kView, "Zoom in"},
    {GDK_KEY_minus, 0, kWindow, "win.minus", nullptr, 0, kView, "Zoom out"},
    {GDK_KEY_KP_Subtract, 0, kWindow, "win.minus", nullptr, 0, kView, "Zoom out"},
    {GDK_KEY_minus, kCtrl, kWindow, "win.minus", nullptr, 0, kView, "Zoom out"},
    {GDK_KEY_f, 0, kWindow, "win.fit", nullptr, 0, kView, "Fit the living cells in view"},
    {GDK_KEY_0, kCtrl, kWindow, "win.fit", nullptr, 0, kView, "Fit the living cells in view"},
    {GDK_KEY_h, 0, kWindow, nullptr, flip_pan, 0, kView, "Turn Pan on or off"},
    {GDK_KEY_F11, 0, kWindow, "win.fullscreen", nullptr, 0, kView, "Full screen on or off"},

    {GDK_KEY_b, 0, kWindow, nullptr, pick_tool, 0, kEditing, "Paint tool"},
    {GDK_KEY_e, 0, kWindow, nullptr, pick_tool, 1, kEditing, "Erase tool"},
    {GDK_KEY_Return, 0, kCanvas, nullptr, edit, kMakeAlive, kEditing,
     "Make the selected cells alive"},
    {GDK_KEY_KP_Enter, 0, kCanvas, nullptr, edit, kMakeAlive, kEditing,
     "Make the selected cells alive"},
    {GDK_KEY_Delete, 0, kCanvas, nullptr, edit, kMakeDead, kEditing,
     "Make the selected cells dead"},
    {GDK_KEY_BackSpace, 0, kCanvas, nullptr, edit, kMakeDead, kEditing,
     "Make the selected cells dead"},
    {GDK_KEY_space, 0, kCanvas, nullptr, edit, kInvert, kEditing, "Invert the selected cells"},
    {GDK_KEY_z, kCtrl, kWindow, "win.undo", nullptr, 0, kEditing, "Undo"},
    {GDK_KEY_y, kCtrl, kWindow, "win.redo", nullptr, 0, kEditing, "Redo"},
    {GDK_KEY_z, kCtrl | kShift, kWindow, "win.redo", nullptr, 0, kEditing, "Redo"},
    {GDK_KEY_r, kCtrl, kWindow, "win.restart", nullptr, 0, kEditing, "Reset to generation 0"},
    {GDK_KEY_greater, 0, kWindow, "win.rotate-clockwise", nullptr, 0, kEditing, "Turn clockwise"},
    {GDK_KEY_less, 0, kWindow, "win.rotate-anticlockwise", nullptr, 0, kEditing,
     "Turn anticlockwise"},
    {GDK_KEY_x, 0, kWindow, "win.flip-left-right", nullptr, 0, kEditing, "Mirror left to right"},
    {GDK_KEY_y, 0, kWindow, "win.flip-top-bottom", nullptr, 0, kEditing, "Mirror top to bottom"},

    {GDK_KEY_Left, 0, kCanvas, nullptr, move_cursor, 0, kSelection, "Move the cell cursor"},
    {GDK_KEY_Right, 0, kCanvas, nullptr, move_cursor, 1, kSelection, "Move the cell cursor"},
    {GDK_KEY_Up, 0, kCanvas, nullptr, move_cursor, 2, kSelection, "Move the cell cursor"},
    {GDK_KEY_Down, 0, kCanvas, nullptr, move_cursor, 3, kSelection, "Move the cell cursor"},
    {GDK_KEY_Left, kShift, kCanvas, nullptr, extend_selection, 0, kSelection,
     "Add the cells passed to the selection"},
    {GDK_KEY_Right, kShift, kCanvas, nullptr, extend_selection, 1, kSelection,
     "Add the cells passed to the selection"},
    {GDK_KEY_Up, kShift, kCanvas, nullptr, extend_selection, 2, kSelection,
     "Add the cells passed to the selection"},
    {GDK_KEY_Down, kShift, kCanvas, nullptr, extend_selection, 3, kSelection,
     "Add the cells passed to the selection"},
    {GDK_KEY_a, kCtrl, kWindow, "win.select-all", nullptr, 0, kSelection, "Select every live cell"},
    {GDK_KEY_i, 0, kWindow, "win.identify", nullptr, 0, kSelection,
     "Identify the selection, or the canvas when nothing is selected"},
    {GDK_KEY_Escape, 0, kWindow, "win.cancel", nullptr, 0, kSelection,
     "Cancel, clear the selection, back to the canvas"},
    {GDK_KEY_c, kCtrl, kWindow, "win.copy", nullptr, 0, kSelection, "Copy the selected cells"},
    {GDK_KEY_c, kCtrl | kShift, kWindow, "win.copy-image", nullptr, 0, kSelection,
     "Copy an image of the selection, or of the view"},
    {GDK_KEY_v, kCtrl, kWindow, "win.paste", nullptr, 0, kSelection,
     "Paste centred on the cell cursor"},

    {GDK_KEY_s, kCtrl, kWindow, "win.save-canvas", nullptr, 0, kFiles, "Save the canvas"},
    {GDK_KEY_o, kCtrl, kWindow, "win.load-canvas", nullptr, 0, kFiles, "Load a saved canvas"},
    {GDK_KEY_o, kCtrl | kShift, kWindow, "win.open", nullptr, 0, kFiles,
     "Import a pattern or canvas file"},
    {GDK_KEY_e, kCtrl, kWindow, "win.save", nullptr, 0, kFiles, "Export to a file"},
    {GDK_KEY_e, kCtrl | kShift, kWindow, "win.export-image", nullptr, 0, kFiles,
     "Export an image of the canvas"},
    {GDK_KEY_a, kCtrl | kShift, kWindow, "win.export-animation", nullptr, 0, kFiles,
     "Export an animation of a run"},
    {GDK_KEY_q, kCtrl, kWindow, "app.quit", nullptr, 0, kFiles, "Close the window"},
    {GDK_KEY_w, kCtrl, kWindow, "win.close", nullptr, 0, kFiles, "Close the window"},
    {GDK_KEY_question, kCtrl, kWindow, "app.shortcuts", nullptr, 0, kFiles, "Keyboard shortcuts"},
    {GDK_KEY_F1, 0, kWindow, "app.shortcuts", nullptr, 0, kFiles, "Keyboard shortcuts"},

    {GDK_KEY_Return, 0, kTourStep, nullptr, nullptr, 0, kTour, "Next step"},
    {GDK_KEY_Escape, 0, kTourStep, nullptr, nullptr, 0, kTour, "End the tour"},
};

constexpr const char *kGroupTitles[] = {
    "Playback", "View", "Editing", "Selection and clipboard", "Canvas and files", "Tour",
};

// Whether the canvas may take the cell-editing keys: it has the focus, or no widget has.
bool canvas_has_keys(GtkWidget *window) {
  GtkWidget *focus = GTK_IS_WINDOW(window) ? gtk_window_get_focus(GTK_WINDOW(window)) : nullptr;
  return !focus || focus == app.widgets.canvas;
}

// The binding for the key with Control (or Meta) and Shift as held, or null. Shift is matched
// exactly first and then ignored, so that Ctrl+Shift+Z finds its own row while Shift+F and the
// shifted "+" and "?" find theirs; Control counts except for the canvas's keys.
const KeyBinding *find_binding(guint key, guint held) {
  for (const guint shift_mask : {kShift, 0u}) {
    for (const KeyBinding &binding : kKeyBindings) {
      if (binding.key != key || binding.scope == kTourStep) continue;
      const guint mask = (binding.scope == kCanvas ? 0 : kCtrl) | shift_mask;
      if ((binding.modifiers & mask) == (held & mask)) return &binding;
    }
  }
  return nullptr;
}

void select_cursor_cell() {
  if (on_board(app.e, app.e.cursor_x, app.e.cursor_y))
    life_select(&app.e, app.e.cursor_x, app.e.cursor_y);
}

int64_t moved(int64_t value, int delta, int32_t limit) {
  // The infinite canvas ends where 64-bit coordinates do.
  const int64_t next = delta < 0 ? (value < INT64_MIN - delta ? INT64_MIN : value + delta)
                                 : (value > INT64_MAX - delta ? INT64_MAX : value + delta);
  if (!app.e.borders) return next;
  return std::clamp<int64_t>(next, 0, limit - 1);
}

}  // namespace

std::span<const KeyBinding> key_bindings() {
  return kKeyBindings;
}

std::string key_label(guint key, guint modifiers) {
  const auto mask = static_cast<GdkModifierType>(modifiers & (kCtrl | kShift));
  g_autofree char *whole = gtk_accelerator_get_label(key, mask);
  g_autofree char *bare = gtk_accelerator_get_label(key, GdkModifierType(0));
  const std::string full = whole, name = bare;
  // The modifiers come first, as "Shift+Ctrl+".
  const std::string held = full.substr(0, full.size() - std::min(full.size(), name.size()));
  struct Rename {
    const char *gtk, *shown;
  };
  static constexpr Rename kRenames[] = {{"Return", "Enter"}, {"BackSpace", "Backspace"}};
  for (const Rename &rename : kRenames)
    if (name == rename.gtk) return held + rename.shown;
  if (name.starts_with("KP ")) return held + "Keypad " + name.substr(3);
  return full;
}

const char *key_group_title(KeyGroup group) {
  return kGroupTitles[static_cast<int>(group)];
}

gboolean keys(GtkWidget *widget, GdkEventKey *event, gpointer) {
  // Typing in an entry or spin button never triggers a shortcut.
  GtkWidget *focus = GTK_IS_WINDOW(widget) ? gtk_window_get_focus(GTK_WINDOW(widget)) : nullptr;
  if (focus && GTK_IS_EDITABLE(focus)) return FALSE;

  const guint key = gdk_keyval_to_lower(event->keyval);
  guint held = event->state & kShift;
  if (event->state & (GDK_CONTROL_MASK | GDK_META_MASK)) held |= kCtrl;
  const KeyBinding *binding = find_binding(key, held);
  if (!binding) return FALSE;
  if (binding->scope == kCanvas && !canvas_has_keys(widget)) return FALSE;
  if (binding->command) {
    activate_action_named(binding->command);
    return TRUE;
  }
  return binding->run(binding->arg);
}

bool stamp_text(const char *text, int64_t x, int64_t y) {
  int count = 0;
  bool too_large = false;
  PatternRows rows = parse_paste(text, &count, &too_large);
  if (!rows && text && !too_large) rows = pattern_paste_rows(text, &count, &too_large);
  if (!rows) {
    if (too_large) error_popup(kMessagePasteTooLarge);
    return false;
  }
  pause_life();
  life_stamp(&app.e, rows.get(), count, x, y, true);
  persist();
  update();
  return true;
}

void navigate(int dx, int dy, int extend) {
  if (extend) select_cursor_cell();
  app.e.cursor_x = moved(app.e.cursor_x, dx, app.e.cols);
  app.e.cursor_y = moved(app.e.cursor_y, dy, app.e.rows);
  if (extend) {
    select_cursor_cell();
    show_selection_controls();
  }
  app.view.cursor_shown = 1;
  if (!app.widgets.canvas) return;

  // Re-centre each axis on its own when the cursor comes within one cell of that edge.
  const double s = app.view.scale;
  const double width = gtk_widget_get_allocated_width(app.widgets.canvas);
  const double height = gtk_widget_get_allocated_height(app.widgets.canvas);
  const double px = view_x(app.e.cursor_x) + 0.5 * s;
  const double py = view_y(app.e.cursor_y) + 0.5 * s;
  if (px < s || px > width - s) app.view.offset_x += width * 0.5 - px;
  if (py < s || py > height - s) app.view.offset_y += height * 0.5 - py;
  view_rebase();
  gtk_widget_queue_draw(app.widgets.canvas);
}

void edit_selected(int mode) {
  pause_life();
  life_checkpoint(&app.e);  // the whole edit is one undo step
  std::vector<std::pair<int64_t, int64_t>> cells;
  life_each_selected(&app.e, [&](int64_t x, int64_t y) { cells.push_back({x, y}); });
  if (cells.empty()) cells.push_back({app.e.cursor_x, app.e.cursor_y});
  for (const auto &[x, y] : cells) {
    const int alive = mode == kInvert ? !life_alive(&app.e, x, y) : mode;
    life_set(&app.e, x, y, alive);
  }
  if (app.e.generation == 0) life_remember(&app.e);
  app.view.cursor_shown = 1;
  if (mode >= kMakeDead && mode <= kInvert) set_status(kEditMessages[mode]);
  update();
  persist();
}
