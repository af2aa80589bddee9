// Pointer input on the canvas.
#include "input.h"

gboolean press(GtkWidget *, GdkEventButton *, gpointer) { return FALSE; }
gboolean motion(GtkWidget *, GdkEventMotion *, gpointer) { return FALSE; }
gboolean release(GtkWidget *, GdkEventButton *, gpointer) { return FALSE; }
void select_tool(GtkToggleButton *, gpointer) {}
void toggle_pan(GtkToggleButton *, gpointer) {}
void toggle_grid(GtkToggleButton *, gpointer) {}
