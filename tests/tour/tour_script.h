// Answers the tour's step boxes from timeouts, one step per box in the order they open, as a
// user does: each step reads the box and names the button to click.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui_harness.h"
#include "tour.h"

namespace gui {

// The texts of a step box outside its buttons, in order: title, counter, paragraph.
inline std::vector<std::string> box_texts(GtkWidget *box) {
  std::vector<std::string> out;
  std::function<void(GtkWidget *)> walk = [&](GtkWidget *widget) {
    if (GTK_IS_BUTTON(widget)) return;
    if (GTK_IS_LABEL(widget)) out.push_back(gtk_label_get_text(GTK_LABEL(widget)));
    if (GTK_IS_CONTAINER(widget)) {
      GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
      for (GList *item = children; item; item = item->next)
        walk(GTK_WIDGET(item->data));
      g_list_free(children);
    }
  };
  walk(box);
  return out;
}

inline std::vector<std::string> box_buttons(GtkWidget *box) {
  std::vector<GtkWidget *> found;
  std::function<void(GtkWidget *)> walk = [&](GtkWidget *widget) {
    if (GTK_IS_BUTTON(widget)) found.push_back(widget);
    if (GTK_IS_CONTAINER(widget)) {
      GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
      for (GList *item = children; item; item = item->next)
        walk(GTK_WIDGET(item->data));
      g_list_free(children);
    }
  };
  walk(box);
  std::vector<std::string> labels;
  for (GtkWidget *button : found)
    labels.push_back(gtk_button_get_label(GTK_BUTTON(button)));
  return labels;
}

inline GtkWidget *box_button(GtkWidget *box, const std::string &text) {
  std::vector<GtkWidget *> found;
  find_buttons(box, text.c_str(), &found);
  return found.empty() ? nullptr : found.front();
}

// The step box shown now, once it is on screen and laid out; null before.
inline GtkWidget *shown_step_box() {
  GtkWidget *box = tour_step_box();
  if (!box || !gtk_widget_get_mapped(box)) return nullptr;
  GtkWidget *content = gtk_bin_get_child(GTK_BIN(box));
  return content && gtk_widget_get_allocated_width(content) > 1 ? box : nullptr;
}

struct TourAction {
  std::string title;
  // Returns the label of the button to click; "" when the action answered the box itself.
  std::function<std::string(GtkWidget *)> act;
};

// Schedules the actions; call before the command that starts the tour. Afterwards `pending`
// tells how many actions never found their box.
class TourScript {
 public:
  explicit TourScript(std::vector<TourAction> actions)
      : actions_(std::make_shared<std::deque<TourAction>>(actions.begin(), actions.end())) {
    schedule(actions_);
  }
  size_t pending() const { return actions_->size(); }

 private:
  static void schedule(std::shared_ptr<std::deque<TourAction>> actions) {
    if (actions->empty()) return;
    struct Pending {
      std::shared_ptr<std::deque<TourAction>> actions;
      int tries = 0;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 20,
        [](gpointer data) -> gboolean {
          auto *p = static_cast<Pending *>(data);
          GtkWidget *box = shown_step_box();
          // Each box is answered once; the next one is a new widget.
          if (box && !g_object_get_data(G_OBJECT(box), "answered")) {
            g_object_set_data(G_OBJECT(box), "answered", GINT_TO_POINTER(1));
            TourAction action = std::move(p->actions->front());
            p->actions->pop_front();
            const std::vector<std::string> texts = box_texts(box);
            EXPECT_FALSE(texts.empty());
            if (!texts.empty()) {
              EXPECT_EQ(texts[0], action.title);
            }
            const std::string button = action.act(box);
            schedule(p->actions);
            if (!button.empty()) {
              GtkWidget *widget = box_button(box, button);
              EXPECT_NE(widget, nullptr) << "no button " << button;
              if (widget) gtk_button_clicked(GTK_BUTTON(widget));
            }
            return G_SOURCE_REMOVE;
          }
          if (++p->tries > 250) {
            ADD_FAILURE() << "no step box appeared";
            tour_end();  // so that the test goes on instead of waiting for an answer
            return G_SOURCE_REMOVE;
          }
          return G_SOURCE_CONTINUE;
        },
        new Pending{std::move(actions)},
        [](gpointer data) { delete static_cast<Pending *>(data); });
  }
  std::shared_ptr<std::deque<TourAction>> actions_;
};

}  // namespace gui
