// One window per data folder: a second start of the program hands its file to the window that
// already runs on the same folder instead of opening another one that would overwrite its work.
#pragma once

#include <gtk/gtk.h>

// The application identifier for the data folder: "quorvane.Tessaloom" followed by a digest of
// the folder, so that runs on private folders (tests, the self-test) never meet the user's.
// Newly allocated (g_free).
char *instance_id(const char *data_dir);

// Registers this run as the one instance for data_dir. When another runs already, presents its
// window, hands it argv[1] to open (when given) and returns null: this run is done. Otherwise
// (also without a session bus, where every run is on its own) returns the application, which
// holds the name until the process ends; the window it presents and the files it opens on
// request are those of app.
GtkApplication *instance_claim(const char *data_dir, int argc, char **argv);
