// Keyboard shortcuts and the cell cursor.
#include "input.h"

gboolean keys(GtkWidget *, GdkEventKey *, gpointer) { return FALSE; }
