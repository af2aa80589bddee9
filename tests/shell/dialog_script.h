// Answers a run of modal dialogs from timeouts, one step per dialog in the order they open: each
// step checks the dialog's title, may fill its entries, and names the response to emit.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui_harness.h"

namespace gui {

struct DialogStep {
  std::string title;
  // Returns the response to emit; GTK_RESPONSE_NONE when the step answered the dialog itself.
  std::function<int(GtkDialog *)> act;
};

// The text entries of a dialog's content area, in packing order.
inline std::vector<GtkWidget *> entries_of(GtkDialog *dialog) {
  std::vector<GtkWidget *> found;
  std::function<void(GtkWidget *)> walk = [&](GtkWidget *widget) {
    if (GTK_IS_ENTRY(widget)) found.push_back(widget);
    if (GTK_IS_CONTAINER(widget)) {
      GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
      for (GList *item = children; item; item = item->next)
        walk(GTK_WIDGET(item->data));
      g_list_free(children);
    }
  };
  walk(gtk_dialog_get_content_area(dialog));
  return found;
}

inline std::vector<std::string> field_texts(GtkDialog *dialog) {
  std::vector<std::string> texts;
  for (GtkWidget *field : entries_of(dialog))
    texts.push_back(gtk_entry_get_text(GTK_ENTRY(field)));
  return texts;
}

inline void fill_fields(GtkDialog *dialog, const std::vector<std::string> &texts) {
  std::vector<GtkWidget *> fields = entries_of(dialog);
  ASSERT_EQ(fields.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i)
    gtk_entry_set_text(GTK_ENTRY(fields[i]), texts[i].c_str());
}

// The label texts of a dialog's content area above its buttons, joined by "\n".
inline std::string content_texts(GtkDialog *dialog) {
  std::string out;
  std::function<void(GtkWidget *)> walk = [&](GtkWidget *widget) {
    if (GTK_IS_BUTTON_BOX(widget) || GTK_IS_BUTTON(widget)) return;
    if (GTK_IS_LABEL(widget))
      out += (out.empty() ? "" : "\n") + std::string(gtk_label_get_text(GTK_LABEL(widget)));
    if (GTK_IS_CONTAINER(widget)) {
      GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
      for (GList *item = children; item; item = item->next)
        walk(GTK_WIDGET(item->data));
      g_list_free(children);
    }
  };
  walk(gtk_dialog_get_content_area(dialog));
  return out;
}

// Labels of the buttons in the dialog's action area, in order.
inline std::vector<std::string> button_labels(GtkDialog *dialog) {
  std::vector<std::string> labels;
  GtkWidget *area =
      gtk_widget_get_parent(gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_CANCEL));
  GList *children = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList *item = children; item; item = item->next) {
    if (GTK_IS_BUTTON(item->data)) labels.push_back(gtk_button_get_label(GTK_BUTTON(item->data)));
  }
  g_list_free(children);
  return labels;
}

// Schedules the steps; call before the command that opens the first dialog. Afterwards
// `pending` tells how many steps never found their dialog.
class DialogScript {
 public:
  explicit DialogScript(std::vector<DialogStep> steps)
      : steps_(std::make_shared<std::deque<DialogStep>>(steps.begin(), steps.end())) {
    schedule(steps_);
  }
  size_t pending() const { return steps_->size(); }

 private:
  static void schedule(std::shared_ptr<std::deque<DialogStep>> steps) {
    if (steps->empty()) return;
    answer_dialog([steps](GtkDialog *dialog) {
      DialogStep step = std::move(steps->front());
      steps->pop_front();
      EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), step.title.c_str());
      const int response = step.act(dialog);
      schedule(steps);  // the next dialog opens once this one has answered
      if (response != GTK_RESPONSE_NONE) gtk_dialog_response(dialog, response);
    });
  }
  std::shared_ptr<std::deque<DialogStep>> steps_;
};

// A step that fills the entries and emits the response.
inline DialogStep fill_and(const char *title, std::vector<std::string> texts, int response) {
  return {title, [texts, response](GtkDialog *dialog) {
            fill_fields(dialog, texts);
            return response;
          }};
}

// The error popup: records its message and closes it.
inline DialogStep error_closed(std::string *message) {
  return {kErrorTitle, [message](GtkDialog *dialog) {
            *message = error_message(dialog);
            return GTK_RESPONSE_CLOSE;
          }};
}

}  // namespace gui
