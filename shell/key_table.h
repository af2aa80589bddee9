// The window's keyboard shortcuts as one table: the key handler dispatches from it and the
// shortcuts window lists it, so the two cannot disagree.
#pragma once

#include <gtk/gtk.h>

#include <span>
#include <string>

// Sections of the shortcuts window, in the order it shows them.
enum class KeyGroup { kPlayback, kView, kEditing, kSelection, kFiles, kTour };

// Where a key acts.
enum class KeyScope {
  kWindow,    // anywhere but in a text field
  kCanvas,    // only while the canvas or no widget has the focus: a focused button, check box or
              // selector gets these keys as GTK gives them; Control makes no difference
  kTourStep,  // handled by the guided tour's step, listed so that the shortcuts window shows it
};

struct KeyBinding {
  guint key;        // as gdk_keyval_to_lower gives it
  guint modifiers;  // GDK_CONTROL_MASK and GDK_SHIFT_MASK as they must be held
  KeyScope scope;
  const char *command;   // detailed action name ("win.undo") activated, and the key is then
                         // handled; it is also the action's accelerator; or null, and
  gboolean (*run)(int);  // this runs with arg and says whether the key was handled
  int arg;
  KeyGroup group;
  const char *title;  // what the key does; rows of one group with one title share an entry
};

// Every binding, in the order the key handler tries them.
std::span<const KeyBinding> key_bindings();

// A key with Control and Shift as GTK names it in menus ("Shift+Ctrl+Z"), except that Return
// and BackSpace read "Enter" and "Backspace" and a keypad key says so ("Keypad +", not "KP +").
std::string key_label(guint key, guint modifiers);

// The heading of a group in the shortcuts window.
const char *key_group_title(KeyGroup group);

// The shortcuts window, built from key_bindings(): shown, or brought to the front when it is
// already open. Owned by GTK; it goes when the user closes it.
void show_shortcuts();
// The open shortcuts window (borrowed), or null.
GtkWidget *shortcuts_window();
