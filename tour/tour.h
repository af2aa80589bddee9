// The guided tour: 17 small dialogs that each explain a part of the window while the rest of
// it is shaded and the part itself is cut out of the shade and outlined.
#pragma once

#include <gtk/gtk.h>

struct TourStep {
  const char *title;   // the step dialog's window title
  const char *target;  // tour-area name of the widgets to spotlight
  const char *text;    // the paragraph shown
};

inline constexpr int kTourStepCount = 17;
extern const TourStep tour_steps[kTourStepCount];

inline constexpr char kTourTargetClass[] = "tour-target";
inline constexpr int kTourBackResponse = 10;

// Hands the tour's entry points to the shell ("help", the first start, the shade's drawing);
// call before app_start.
void tour_install();

// Runs the whole tour: pauses playback, shows the steps until one is left by Skip, Finish,
// closing or Escape, then clears the highlight and stores the tour as seen.
void tour_show();
// Idle callback for a first start: tour_show once; returns FALSE.
gboolean first_tour(gpointer data);
// Makes target (a tour-area name, borrowed; null for none) the highlighted one: restyles the
// window, redraws the canvas and shows or hides the shade.
void highlight_tour(const char *target);
// Puts the "tour-target" class on the widget (and its children) when its tour-area is the
// highlighted one and takes it away otherwise. A container-foreach callback; data is unused.
void highlight_widget(GtkWidget *widget, gpointer data);
// "draw" of app.tour_shade: 60 % black with an even-odd hole around every highlighted
// widget; returns FALSE.
gboolean draw_tour_shade(GtkWidget *widget, cairo_t *cr, gpointer data);
// Where a step's dialog of width × height goes in area (both in screen coordinates) so that it
// keeps clear of target: beside it on the side with the most room, inside area. When no side
// leaves room, the place inside area that covers the least of the target.
GdkRectangle tour_dialog_place(const GdkRectangle &area, const GdkRectangle &target, int width,
                               int height);
// Adds to the path of cr (a cairo_t *) the hole of the widget and of its children: its
// allocation in the shade's coordinates grown by 6 pixels on every side.
void spotlight_holes(GtkWidget *widget, gpointer cr);
