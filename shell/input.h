// Pointer and keyboard input on the canvas: painting, selecting, panning, the cell cursor
// and the clipboard.
#pragma once

#include <gtk/gtk.h>

gboolean press(GtkWidget *widget, GdkEventButton *event, gpointer data);
gboolean motion(GtkWidget *widget, GdkEventMotion *event, gpointer data);
gboolean release(GtkWidget *widget, GdkEventButton *event, gpointer data);
void select_tool(GtkToggleButton *button, gpointer data);
void toggle_pan(GtkToggleButton *button, gpointer data);
void toggle_grid(GtkToggleButton *button, gpointer data);
gboolean keys(GtkWidget *widget, GdkEventKey *event, gpointer data);
