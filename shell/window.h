// Start-up, the main window with its widget tree, the widget helpers every dialog uses and
// the orderly close.
#pragma once

#include <gtk/gtk.h>

#include "engine.h"

inline constexpr char kTourAreaKey[] = "tour-area";  // object data naming a widget for the tour
inline constexpr char kErrorTitle[] = "Could not complete action";

// Push button with that label that activates the command's action, and so runs action(command)
// and is sensitive while the action is enabled; the command string is borrowed (pass a
// literal). Carries its tour-area. Returned unpacked.
GtkWidget *button(const char *label, const char *command);
// Left-aligned label, with the style class when it is not null. Returned unpacked.
GtkWidget *label(const char *text, const char *css_class);
// Sets the start, end, top and bottom margins.
void margin(GtkWidget *widget, int pixels);
// Modal dialog transient for the main window, no buttons; the caller runs and destroys it.
GtkWidget *popup(const char *title);
// Shows the message in a modal "Could not complete action" message dialog with a Close button,
// transient for the dialog it answers (the topmost modal one, else the main window) and placed
// over that dialog's buttons, so that the fields it is about stay in sight.
void error_popup(const char *message);
// Where a message of width × height goes (all in screen coordinates): centred on the parent's
// frame, its top at fields_bottom, kept inside area.
GdkRectangle message_place(const GdkRectangle &parent, int fields_bottom, const GdkRectangle &area,
                           int width, int height);
// The main window's default and least size for a monitor whose work area is given: 1400 × 900
// and 1120 × 760, each cut down to what the area leaves beside a window manager's frame.
struct MainWindowSizes {
  int width, height, min_width, min_height;
};
MainWindowSizes main_window_sizes(int area_width, int area_height);
// Sets a message dialog's buttons (one with the close response) to their natural size at the
// end of the row, instead of stretched across the dialog.
void end_buttons(GtkWidget *message);
// Packs a muted caption and a text entry holding `text` into box; returns the entry (borrowed).
// Enter in the entry activates the dialog's default response.
GtkWidget *entry(GtkWidget *box, const char *caption, const char *text);
// GClosureNotify that frees a g_malloc'ed string given as a handler's user data.
void path_destroy(gpointer data, GClosure *closure);

// Window "delete-event": pauses playback, then lets the window close (returns FALSE) or keeps
// it (TRUE).
gboolean delete_window(GtkWidget *widget, GdkEvent *event, gpointer data);
// Window "destroy": last save, releases the placement, the timer and the engine, quits the loop.
void close_app(GtkWidget *widget, gpointer data);

// The default board on a freshly initialised engine: the Pulsar centred on the window, then
// generation zero recorded.
void draw_default_board(LifeEngine *engine);

struct StorageFolders;

// Whether the command line asks for the self-test: only the first argument counts.
bool smoke_test_requested(int argc, char **argv);

// Everything start-up does before the main loop: flags from argv, GTK, the engine and its
// board, the storage steps on `folders` (the user's own folders when null), the window built
// and shown, the first refresh and the one-shot callbacks.
void app_start(int argc, char **argv, const StorageFolders *folders = nullptr);
// The main loop until the window is destroyed, then the last release; returns the process
// status (0).
int app_run();
// app_start on the user's folders, then app_run.
int app_main(int argc, char **argv);
