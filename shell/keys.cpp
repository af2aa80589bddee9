// The window's key handler with its shortcut tables, the keyboard cell cursor, the edit of the
// selected cells, and copy and paste of blocks through the CLIPBOARD selection.
#include <string>

#include "app.h"
#include "clipboard.h"
#include "commands.h"
#include "input.h"
#include "pattern_formats.h"
#include "persist.h"
#include "playback.h"

namespace {

struct CursorKey {
  guint key;
  int dx, dy;
};

struct EditKey {
  guint key;
  int mode;
};

// A shortcut either runs a command (and is then handled) or calls run, which says whether the
// key was handled.
struct Shortcut {
  guint key;  // lower case
  const char *command;
  gboolean (*run)();
};

gboolean copy_block();
gboolean paste_block();
gboolean paint_tool();
gboolean erase_tool();
gboolean flip_pan();

const CursorKey kCursorKeys[] = {
    {GDK_KEY_Left, -1, 0},
    {GDK_KEY_Right, 1, 0},
    {GDK_KEY_Up, 0, -1},
    {GDK_KEY_Down, 0, 1},
};

const EditKey kEditKeys[] = {
    {GDK_KEY_Return, kMakeAlive},   {GDK_KEY_KP_Enter, kMakeAlive}, {GDK_KEY_Delete, kMakeDead},
    {GDK_KEY_BackSpace, kMakeDead}, {GDK_KEY_space, kInvert},
};

const Shortcut kControlShortcuts[] = {
    {GDK_KEY_z, "undo", nullptr},        {GDK_KEY_y, "redo", nullptr},
    {GDK_KEY_c, nullptr, copy_block},    {GDK_KEY_v, nullptr, paste_block},
    {GDK_KEY_o, "load-canvas", nullptr}, {GDK_KEY_s, "save-canvas", nullptr},
    {GDK_KEY_r, "restart", nullptr},     {GDK_KEY_j, "jump", nullptr},
};

// The tool keys pass the key on after acting.
const Shortcut kPlainShortcuts[] = {
    {GDK_KEY_period, "step", nullptr},
    {GDK_KEY_f, "fit", nullptr},
    {GDK_KEY_plus, "plus", nullptr},
    {GDK_KEY_equal, "plus", nullptr},
    {GDK_KEY_minus, "minus", nullptr},
    {GDK_KEY_b, nullptr, paint_tool},
    {GDK_KEY_e, nullptr, erase_tool},
    {GDK_KEY_h, nullptr, flip_pan},
    {GDK_KEY_bracketright, "step-up", nullptr},
    {GDK_KEY_bracketleft, "step-down", nullptr},
};

constexpr const char *kEditMessages[] = {
    "Made selected cells dead.",
    "Made selected cells alive.",
    "Inverted selected cells.",
};

GtkClipboard *clipboard() {
  return gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
}

gboolean copy_block() {
  int count = 0;
  PatternRows rows = life_copy_selection(&app.e, &count);
  if (!rows) return TRUE;
  const std::string text = copy_text(rows.get(), count);
  gtk_clipboard_set_text(clipboard(), text.c_str(), -1);
  return TRUE;
}

// Anything but a block in the clipboard form or a pattern in a community format (RLE, Life,
// plaintext) is ignored without a word; playback pauses only for a block that is pasted.
gboolean paste_block() {
  // The wait runs a nested main loop: the window may be closed and the engine released before
  // the clipboard's owner answers, and then nothing is left to paste into.
  g_autofree char *text = gtk_clipboard_wait_for_text(clipboard());
  if (!app.main_window) return TRUE;
  int count = 0;
  PatternRows rows = parse_paste(text, &count);
  if (!rows && text) rows = pattern_paste_rows(text, &count);
  if (!rows) return TRUE;
  pause_life();
  life_stamp(&app.e, rows.get(), count, app.e.cursor_x, app.e.cursor_y, true);
  persist();
  update();
  return TRUE;
}

gboolean paint_tool() {
  choose_tool(0);
  return FALSE;
}

gboolean erase_tool() {
  choose_tool(1);
  return FALSE;
}

// Goes through the button so that the button and app.pan stay one state.
gboolean flip_pan() {
  if (app.pan_button) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(app.pan_button), !app.pan);
  return FALSE;
}

template <size_t N>
const Shortcut *find_shortcut(const Shortcut (&table)[N], guint key) {
  for (const Shortcut &shortcut : table) {
    if (shortcut.key == key) return &shortcut;
  }
  return nullptr;
}

gboolean run_shortcut(const Shortcut *shortcut) {
  if (!shortcut) return FALSE;
  if (shortcut->command) {
    action(nullptr, const_cast<char *>(shortcut->command));
    return TRUE;
  }
  return shortcut->run();
}

void select_cursor_cell() {
  if (on_board(app.e, app.e.cursor_x, app.e.cursor_y))
    life_select(&app.e, app.e.cursor_x, app.e.cursor_y);
}

int32_t moved(int32_t value, int delta, int32_t limit) {
  // The infinite canvas ends where 32-bit coordinates do.
  const int64_t next = std::clamp<int64_t>(int64_t{value} + delta, INT32_MIN, INT32_MAX);
  if (!app.e.borders) return static_cast<int32_t>(next);
  return static_cast<int32_t>(std::clamp<int64_t>(next, 0, limit - 1));
}

}  // namespace

gboolean keys(GtkWidget *widget, GdkEventKey *event, gpointer) {
  // Typing in an entry or spin button never triggers a shortcut.
  GtkWidget *focus = GTK_IS_WINDOW(widget) ? gtk_window_get_focus(GTK_WINDOW(widget)) : nullptr;
  if (focus && GTK_IS_EDITABLE(focus)) return FALSE;

  const guint key = gdk_keyval_to_lower(event->keyval);
  const int shift = (event->state & GDK_SHIFT_MASK) != 0;
  for (const CursorKey &cursor_key : kCursorKeys) {
    if (cursor_key.key == key) {
      navigate(cursor_key.dx, cursor_key.dy, shift);
      return TRUE;
    }
  }
  if (key == GDK_KEY_Escape) {
    life_unselect(&app.e);
    end_placement();
    app.cursor_shown = 1;
    update();  // also redraws the canvas
    return TRUE;
  }
  for (const EditKey &edit_key : kEditKeys) {
    if (edit_key.key == key) {
      edit_selected(edit_key.mode);
      return TRUE;
    }
  }
  if (event->state & (GDK_CONTROL_MASK | GDK_META_MASK))
    return run_shortcut(find_shortcut(kControlShortcuts, key));
  return run_shortcut(find_shortcut(kPlainShortcuts, key));
}

void navigate(int dx, int dy, int extend) {
  if (extend) select_cursor_cell();
  app.e.cursor_x = moved(app.e.cursor_x, dx, app.e.cols);
  app.e.cursor_y = moved(app.e.cursor_y, dy, app.e.rows);
  if (extend) {
    select_cursor_cell();
    show_selection_controls();
  }
  app.cursor_shown = 1;
  if (!app.canvas) return;

  // Re-centre each axis on its own when the cursor comes within one cell of that edge.
  const double s = app.scale;
  const double width = gtk_widget_get_allocated_width(app.canvas);
  const double height = gtk_widget_get_allocated_height(app.canvas);
  const double px = (app.e.cursor_x + 0.5) * s + app.offset_x;
  const double py = (app.e.cursor_y + 0.5) * s + app.offset_y;
  if (px < s || px > width - s) app.offset_x += width * 0.5 - px;
  if (py < s || py > height - s) app.offset_y += height * 0.5 - py;
  gtk_widget_queue_draw(app.canvas);
}

void edit_selected(int mode) {
  pause_life();
  life_checkpoint(&app.e);  // the whole edit is one undo step
  CellMap cells = life_selection(&app.e);
  bool any = false;
  life_map_each(cells, [&](const CellEntry &cell) { any = any || cell.cell_value; });
  if (!any) life_map_put(&cells, app.e.cursor_x, app.e.cursor_y, 1);
  life_map_each(cells, [&](const CellEntry &cell) {
    if (!cell.cell_value) return;
    const int alive = mode == kInvert ? !life_alive(&app.e, cell.x, cell.y) : mode;
    life_set(&app.e, cell.x, cell.y, alive);
  });
  if (app.e.generation == 0) life_remember(&app.e);
  app.cursor_shown = 1;
  if (mode >= kMakeDead && mode <= kInvert) set_status(kEditMessages[mode]);
  update();
  persist();
}
