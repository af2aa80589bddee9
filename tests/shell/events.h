// Synthesized pointer and key events delivered to the real widgets, so that the handlers run as
// they do for a user, and an observer of whether the window's key handler kept a key.
#pragma once

#include <gtk/gtk.h>

#include <utility>

namespace events {

inline GdkDevice *pointer() {
  return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
}
inline GdkDevice *keyboard() {
  return gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default()));
}

// A new event of the type for the widget's window, marked as sent; its time stays 0, which is
// GDK_CURRENT_TIME.
inline GdkEvent *new_event(GdkEventType type, GtkWidget *widget) {
  GdkEvent *event = gdk_event_new(type);
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  event->any.send_event = TRUE;
  return event;
}

// The signal GTK emits on a widget for an event of that type.
inline const char *signal_for(GdkEventType type) {
  switch (type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
      return "button-press-event";
    case GDK_BUTTON_RELEASE:
      return "button-release-event";
    case GDK_MOTION_NOTIFY:
      return "motion-notify-event";
    case GDK_SCROLL:
      return "scroll-event";
    case GDK_KEY_PRESS:
      return "key-press-event";
    case GDK_GRAB_BROKEN:
      return "grab-broken-event";
    default:
      return "event";
  }
}

// Hands the event to GTK's own dispatch, as the main loop does with an event from the window
// system (grabs, event masks and propagation apply), and frees it. Returns whether the widget
// got the event and one of its handlers kept it: a probe connected later than the widget's own
// handlers runs only when they let the event go.
inline bool deliver(GtkWidget *widget, GdkEvent *event) {
  struct Probe {
    bool reached = false, passed = false;
  } probe;
  g_object_ref(widget);  // a handler may destroy it
  const gulong reached_id = g_signal_connect(
      widget, "event", G_CALLBACK(+[](GtkWidget *, GdkEvent *, gpointer data) -> gboolean {
        static_cast<Probe *>(data)->reached = true;
        return FALSE;
      }),
      &probe);
  const gulong passed_id =
      g_signal_connect(widget, signal_for(event->type),
                       G_CALLBACK(+[](GtkWidget *, GdkEvent *, gpointer data) -> gboolean {
                         static_cast<Probe *>(data)->passed = true;
                         return FALSE;
                       }),
                       &probe);
  gtk_main_do_event(event);
  gdk_event_free(event);
  g_signal_handler_disconnect(widget, reached_id);
  g_signal_handler_disconnect(widget, passed_id);
  g_object_unref(widget);
  return probe.reached && !probe.passed;
}

// The buttons the simulated pointer holds. Presses add to them, releases take them away, and
// every pointer event carries them in its state, as the window system reports held buttons.
inline guint &held_buttons() {
  static guint held = 0;
  return held;
}
inline guint button_mask(guint number) {
  return number >= 1 && number <= 5 ? GDK_BUTTON1_MASK << (number - 1) : 0;
}
// The button comes up without its release reaching the window (the release went to another
// window, or the window had lost the pointer).
inline void lose_release(guint number) {
  held_buttons() &= ~button_mask(number);
}
// No button held: the start of every test.
inline void release_all() {
  held_buttons() = 0;
}

// A button event (GDK_BUTTON_PRESS, GDK_2BUTTON_PRESS or GDK_BUTTON_RELEASE) at (x, y) in the
// widget's coordinates. As from the window system, a press's state holds the buttons down
// before it and a release's state holds the released button too.
inline bool button(GtkWidget *widget, GdkEventType type, double x, double y, guint number,
                   guint state = 0) {
  GdkEvent *event = new_event(type, widget);
  event->button.x = x;
  event->button.y = y;
  event->button.state = state | held_buttons();
  event->button.button = number;
  gdk_event_set_device(event, pointer());
  if (type == GDK_BUTTON_PRESS) held_buttons() |= button_mask(number);
  if (type == GDK_BUTTON_RELEASE) held_buttons() &= ~button_mask(number);
  return deliver(widget, event);
}

inline bool motion(GtkWidget *widget, double x, double y, guint state = 0) {
  GdkEvent *event = new_event(GDK_MOTION_NOTIFY, widget);
  event->motion.x = x;
  event->motion.y = y;
  event->motion.state = state | held_buttons();
  gdk_event_set_device(event, pointer());
  return deliver(widget, event);
}

// The pointer grab of the widget's window taken away, as when the window is unmapped or
// another client grabs the pointer.
inline bool grab_broken(GtkWidget *widget) {
  GdkEvent *event = new_event(GDK_GRAB_BROKEN, widget);
  event->grab_broken.keyboard = FALSE;
  event->grab_broken.implicit = TRUE;
  gdk_event_set_device(event, pointer());
  return deliver(widget, event);
}

// A key press on the toplevel window, as the window system sends it.
inline bool key(GtkWidget *window, guint keyval, guint state = 0) {
  GdkEvent *event = new_event(GDK_KEY_PRESS, window);
  event->key.keyval = keyval;
  event->key.state = state;
  event->key.string = g_strdup("");
  GdkKeymapKey *codes = nullptr;
  gint n = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        keyval, &codes, &n) &&
      n > 0) {
    event->key.hardware_keycode = static_cast<guint16>(codes[0].keycode);
    event->key.group = static_cast<guint8>(codes[0].group);
  }
  g_free(codes);
  gdk_event_set_device(event, keyboard());
  return deliver(window, event);
}

// Connected after the window's own key handler: it runs only when that handler let the key go.
class KeyObserver {
 public:
  explicit KeyObserver(GtkWidget *window)
      : window_(window), id_(g_signal_connect(window, "key-press-event", G_CALLBACK(seen), this)) {}
  ~KeyObserver() { g_signal_handler_disconnect(window_, id_); }
  KeyObserver(const KeyObserver &) = delete;
  KeyObserver &operator=(const KeyObserver &) = delete;

  // Whether the last key reached handlers after the window's key handler; clears the flag.
  bool passed_on() { return std::exchange(passed_, false); }

 private:
  static gboolean seen(GtkWidget *, GdkEventKey *, gpointer self) {
    static_cast<KeyObserver *>(self)->passed_ = true;
    return FALSE;
  }
  GtkWidget *window_;
  gulong id_;
  bool passed_ = false;
};

// A scroll event at (x, y) in the widget's coordinates; delta_y is for smooth scrolling.
inline bool scroll(GtkWidget *widget, GdkScrollDirection direction, double x, double y,
                   double delta_y = 0) {
  GdkEvent *event = new_event(GDK_SCROLL, widget);
  event->scroll.direction = direction;
  event->scroll.x = x;
  event->scroll.y = y;
  event->scroll.delta_y = delta_y;
  event->scroll.state = held_buttons();
  gdk_event_set_device(event, pointer());
  return deliver(widget, event);
}

// A primary-button click in the middle of a push button, as the window system sends one: the
// pointer enters the button's input window, presses and releases there. Returns whether the
// button emitted "clicked"; an insensitive button ignores the click, as it does for a user.
inline bool click(GtkWidget *widget) {
  GdkWindow *input = gtk_button_get_event_window(GTK_BUTTON(widget));
  if (!input) return false;  // not realized
  bool clicked = false;
  const gulong id = g_signal_connect(
      widget, "clicked",
      G_CALLBACK(+[](GtkButton *, gpointer data) { *static_cast<bool *>(data) = true; }), &clicked);
  const double x = gtk_widget_get_allocated_width(widget) / 2.0;
  const double y = gtk_widget_get_allocated_height(widget) / 2.0;
  auto send = [&](GdkEventType type) {
    GdkEvent *event = gdk_event_new(type);
    event->any.window = GDK_WINDOW(g_object_ref(input));
    event->any.send_event = TRUE;
    if (type == GDK_ENTER_NOTIFY) {
      event->crossing.x = x;
      event->crossing.y = y;
      event->crossing.mode = GDK_CROSSING_NORMAL;
      event->crossing.detail = GDK_NOTIFY_ANCESTOR;
    } else {
      event->button.x = x;
      event->button.y = y;
      event->button.button = 1;
      event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
    }
    gdk_event_set_device(event, pointer());
    gtk_main_do_event(event);
    gdk_event_free(event);
  };
  g_object_ref(widget);  // the command may rebuild the widget tree
  send(GDK_ENTER_NOTIFY);
  send(GDK_BUTTON_PRESS);
  send(GDK_BUTTON_RELEASE);
  g_signal_handler_disconnect(widget, id);
  g_object_unref(widget);
  return clicked;
}

}  // namespace events
