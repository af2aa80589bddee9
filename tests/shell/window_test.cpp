// The widget tree, its buttons and the widget helpers, in the real window.
#include <functional>
#include <string>
#include <vector>

#include <glib/gstdio.h>

#include "document.h"
#include "gui_harness.h"
#include "persist.h"
#include "rule.h"

using namespace gui;

using WindowTree = WindowTest;

// One row of the button table. The label is what the window is searched for, and the area is
// compared with the tour area of every button found under it.
struct ButtonCase {
  const char *label;
  const char *area;
  int count;  // buttons with that label in the window
  // A pointer to member rather than a widget, so the row names a slot and the test applies it to
  // app.widgets. Null means that no handle is compared for this button.
  GtkWidget *WidgetHandles::*field;
};

TEST_F(WindowTree, EveryButtonOfTheTableExistsWithItsTourArea) {
  const ButtonCase cases[] = {
      {"Save to Pattern Library", "Save to Pattern Library", 1, &WidgetHandles::save_pattern},
      {"Generate", "Generate", 1, nullptr},
      {"Edit Rules", "Edit Rules", 1, nullptr},
      {"Save Canvas", "Save Canvas", 1, nullptr},
      {"Load Canvas", "Save Canvas", 1, nullptr},
      {"Import", "Export", 1, nullptr},
      {"Export", "Export", 1, nullptr},
      {"Help", "Help", 2, nullptr},
      {"Undo", "Undo", 1, &WidgetHandles::undo},
      {"Redo", "Undo", 1, &WidgetHandles::redo},
      {"Back", "Undo", 1, nullptr},
      {"Reset Gen 0", "Undo", 1, &WidgetHandles::restart},
      {"Clear", "Undo", 1, nullptr},
      {"Specify Chart Size", "Specify Chart Size", 1, nullptr},
      {"Unselect", "Unselect", 1, &WidgetHandles::unselect},
      {"−", "", 1, nullptr},
      {"+", "", 1, nullptr},
      {"Fit", "Fit", 1, nullptr},
      {"▶  Start", "Start", 1, &WidgetHandles::play},
      {"Step", "Start", 1, nullptr},
      {"Keyboard Shortcuts", "Help", 1, nullptr},
  };
  for (const ButtonCase &c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<GtkWidget *> found;
    find_buttons(app.widgets.main_window, c.label, &found);
    // This has to be an ASSERT: found[0] is read further down, and an empty result must end the
    // test before that.
    ASSERT_EQ(found.size(), static_cast<size_t>(c.count));
    for (GtkWidget *b : found)
      EXPECT_STREQ(tour_area(b), c.area);
    // A null member pointer must not be applied, hence the check. The rows that name a field all
    // expect exactly one button, so found[0] is that button whatever order the search took.
    if (c.field) {
      EXPECT_EQ(app.widgets.*(c.field), found[0]);
    }
  }
  // GTK returns a newly allocated copy of a tooltip, so each one is freed here: two by hand after
  // their last use, the third by g_autofree at the end of the scope.
  gchar *undo_tip = gtk_widget_get_tooltip_text(app.widgets.undo);
  gchar *restart_tip = gtk_widget_get_tooltip_text(app.widgets.restart);
  EXPECT_STREQ(undo_tip, "Undo (Ctrl+Z)");
  EXPECT_STREQ(restart_tip, "Reset Gen 0");
  g_free(undo_tip);
  g_free(restart_tip);
  g_autofree char *play_tip = gtk_widget_get_tooltip_text(app.widgets.play);
  EXPECT_STREQ(play_tip, "Start or stop playback (P)");
}

// Returns a copy, because the string GTK hands out belongs to the window and is replaced when the
// title next changes.
std::string window_title() {
  pump();  // the title follows once the loop is idle
  return gtk_window_get_title(GTK_WINDOW(app.widgets.main_window));
}

// The title names the canvas, with a dot while it has unsaved changes: edits and playback make
// them, a save or an undo back to the saved canvas ends them.
TEST_F(WindowTree, TitleNamesTheCanvasAndMarksUnsavedChanges) {
  // The saved text is duplicated because the reset on the next line gives up the old string. The
  // copy is moved back at the end of the test.
  OwnedString start_baseline(g_strdup(app.persistence.saved_json.get()));
  // Makes the present canvas the saved one, so the first title checked carries no dot whatever the
  // canvas held before.
  app.persistence.saved_json.reset(life_json(&app.e));
  update();
  EXPECT_EQ(window_title(), "Default — Tessaloom");
  run("clear");
  EXPECT_EQ(window_title(), "• Default — Tessaloom");
  run("undo");
  EXPECT_EQ(window_title(), "Default — Tessaloom");

  // The file name differs from the name given to write_named, so the title expected after saving
  // shows that it follows the given name and not the file.
  g_autofree char *path =
      g_build_filename(app.persistence.library_dir.get(), "Title test.life.json", nullptr);
  // The cell is set directly in the engine rather than through a command, so update() is called by
  // hand before the title is read.
  life_set(&app.e, 1, 1, 1);
  update();
  EXPECT_EQ(window_title(), "• Default — Tessaloom");
  ASSERT_TRUE(write_named(path, "Glider farm"));
  EXPECT_EQ(window_title(), "Glider farm — Tessaloom");

  run("play");
  EXPECT_EQ(window_title(), "• Glider farm — Tessaloom");
  // The generation must really have advanced before the pause, otherwise the last title check
  // would not cover a canvas that has moved on.
  ASSERT_TRUE(run_until([] { return app.e.generation > 0; }));
  pause_life();
  EXPECT_EQ(window_title(), "• Glider farm — Tessaloom") << "the generation moved on";
  // Undoes what the save left behind: the file on disk, the remembered canvas file and the saved
  // baseline.
  g_unlink(path);
  app.persistence.canvas_file.reset();
  app.persistence.saved_json = std::move(start_baseline);
}

TEST_F(WindowTree, SidebarListsTheSixteenBuiltInPatternsInOrder) {
  // The list is ours to free but the cards still belong to the box, so g_list_free is enough and
  // no card is released.
  GList *cards = gtk_container_get_children(GTK_CONTAINER(app.widgets.library_box));
  ASSERT_EQ(g_list_length(cards), 16u);
  const char *first[] = {"Glider", "Pulsar", "Gosper gun"};
  int i = 0;
  for (GList *item = cards; item; item = item->next, ++i) {
    GtkWidget *card = GTK_WIDGET(item->data);
    SCOPED_TRACE(i);
    EXPECT_TRUE(gtk_style_context_has_class(gtk_widget_get_style_context(card), "seed"));
    gchar *tip = gtk_widget_get_tooltip_text(card);
    EXPECT_STREQ(tip, "Choose a pattern to place on the canvas.");
    g_free(tip);
    std::string texts = texts_in(card);
    EXPECT_NE(texts.find("Built-in"), std::string::npos) << texts;
    // Only the first three cards have their order and full text checked, for example
    // "Glider\nBuilt-in" for card 0. The others need only contain "Built-in".
    if (i < 3) {
      EXPECT_EQ(texts, std::string(first[i]) + "\nBuilt-in");
    }
  }
  g_list_free(cards);
}

TEST_F(WindowTree, RightColumnIsStackedTopToBottomInsideTheWindow) {
  // Graph, canvas, tools row, transport row and status line, each below the previous one.
  GtkWidget *order[] = {app.widgets.info,       app.widgets.graph, app.widgets.canvas,
                        app.widgets.zoom_label, app.widgets.play,  app.widgets.status};
  // Lies above any place inside the window, so the first widget passes even when it starts at y =
  // 0.
  int previous_bottom = -1;
  for (GtkWidget *w : order) {
    int x = 0, y = 0;
    // Turns each widget's own top left corner into window coordinates, since widgets in different
    // containers cannot be compared by their allocations alone.
    ASSERT_TRUE(gtk_widget_translate_coordinates(w, app.widgets.main_window, 0, 0, &x, &y));
    EXPECT_GE(y, previous_bottom) << gtk_widget_get_name(w);
    previous_bottom = y + gtk_widget_get_allocated_height(w);
  }
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(app.widgets.main_window), &width, &height);
  // After the loop previous_bottom belongs to the status line, the last widget in the array.
  EXPECT_LE(previous_bottom, height) << "the status line is cut off";
  EXPECT_EQ(gtk_widget_get_allocated_height(app.widgets.graph), 80);
  EXPECT_STREQ(tour_area(app.widgets.canvas), "Canvas");
  EXPECT_STREQ(tour_area(app.widgets.graph), "Population Graph");
  EXPECT_STREQ(tour_area(app.widgets.pan_button), "Tools");
  EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(app.widgets.graph)),
               "Live cells over time");
  EXPECT_FALSE(gtk_widget_get_visible(app.widgets.tour_shade));
}

TEST_F(WindowTree, ClickingAButtonRunsItsCommand) {
  gtk_button_clicked(GTK_BUTTON(app.widgets.play));
  EXPECT_TRUE(app.playback.running);
  std::vector<GtkWidget *> step;
  find_buttons(app.widgets.main_window, "Step", &step);
  ASSERT_EQ(step.size(), 1u);
  // Playback is still running at this click, so Step has to stop it as well as advance. The
  // handlers run inside gtk_button_clicked, and the main loop is not run between the clicks, so
  // the count is exactly 1.
  gtk_button_clicked(GTK_BUTTON(step[0]));
  EXPECT_FALSE(app.playback.running);
  EXPECT_EQ(app.e.generation, 1u);
}

TEST_F(WindowTree, ErrorPopupShowsTheMessageModallyOverTheWindow) {
  std::string title, text;
  bool transient = false;
  // The answer is set up before the popup is opened, and its results are read after error_popup
  // returns. Title and text are copied into strings because the dialog is gone by then.
  answer_dialog([&](GtkDialog *dialog) {
    title = gtk_window_get_title(GTK_WINDOW(dialog));
    text = texts_in(gtk_dialog_get_content_area(dialog));
    transient =
        gtk_window_get_transient_for(GTK_WINDOW(dialog)) == GTK_WINDOW(app.widgets.main_window);
    // Comes last, once everything wanted from the dialog has been read.
    gtk_dialog_response(dialog, GTK_RESPONSE_CLOSE);
  });
  error_popup("The disk is full.");
  EXPECT_EQ(title, "Could not complete action");
  EXPECT_NE(text.find("The disk is full."), std::string::npos) << text;
  EXPECT_TRUE(transient);
  pump();
  EXPECT_EQ(find_dialog(), nullptr) << "the dialog was not destroyed";
}

TEST_F(WindowTree, EntryPacksACaptionAndAFieldHoldingTheText) {
  GtkWidget *dialog = popup("Name");
  GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  GtkWidget *field = entry(content, "Pattern name", "My pattern");
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(field)), "My pattern");
  GList *children = gtk_container_get_children(GTK_CONTAINER(content));
  const int at = g_list_index(children, field);
  // g_list_index gives -1 for a widget that is not in the list, and 0 would leave no room for a
  // caption before the field. Both must stop the test before at - 1 is used.
  ASSERT_GE(at, 1);
  GtkWidget *caption = GTK_WIDGET(g_list_nth_data(children, at - 1));
  ASSERT_TRUE(GTK_IS_LABEL(caption));
  EXPECT_EQ(label_text(caption), "Pattern name");
  EXPECT_TRUE(gtk_style_context_has_class(gtk_widget_get_style_context(caption), "muted"));
  g_list_free(children);
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
  gtk_widget_destroy(dialog);
}

namespace {

// Searches depth first, testing a widget before its children, and returns the first one whose tour
// area equals the text, or null when there is none. A widget without an area is passed over, but
// its children are still searched.
GtkWidget *with_tour_area(GtkWidget *root, const char *area) {
  const char *own = tour_area(root);
  if (own && std::string(own) == area) return root;
  GtkWidget *found = nullptr;
  if (GTK_IS_CONTAINER(root)) {
    GList *children = gtk_container_get_children(GTK_CONTAINER(root));
    for (GList *item = children; item && !found; item = item->next)
      found = with_tour_area(GTK_WIDGET(item->data), area);
    g_list_free(children);
  }
  return found;
}

// The usual sizes where the screen has room for them, and where it has not the work area less
// room for a title bar above and below: the window is centred as it is without its frame, so
// the frame would otherwise push it past the screen's edge.
TEST(MainWindowSizes, FitTheWorkArea) {
  struct Case {
    const char *name;
    int area_width, area_height;
    MainWindowSizes sizes;
  };
  // The rows imply that 80 pixels of height are kept free and none of the width. An area 979 high
  // gives 979 - 80 = 899, and 768 gives 688, which also pulls the minimum height down from 760. At
  // 1024 wide the minimum width shrinks from 1120 to 1024 too.
  const Case cases[] = {
      {"1600 x 1000", 1600, 1000, {1400, 900, 1120, 760}},
      {"just room for the default", 1400, 980, {1400, 900, 1120, 760}},
      {"a pixel short of it", 1400, 979, {1400, 899, 1120, 760}},
      {"1366 x 768", 1366, 768, {1366, 688, 1120, 688}},
      {"1366 x 768 under a top bar", 1366, 741, {1366, 661, 1120, 661}},
      {"1024 x 600", 1024, 600, {1024, 520, 1024, 520}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const MainWindowSizes got = main_window_sizes(c.area_width, c.area_height);
    EXPECT_EQ(got.width, c.sizes.width);
    EXPECT_EQ(got.height, c.sizes.height);
    EXPECT_EQ(got.min_width, c.sizes.min_width);
    EXPECT_EQ(got.min_height, c.sizes.min_height);
  }
}

// At the default size the library shows at least eight whole cards, and a scroll bar that is
// always drawn says there are more.
TEST_F(WindowTree, TheLibraryShowsEightWholeCardsAndAScrollBarAtTheDefaultSize) {
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(app.widgets.main_window), &width, &height);
  // The number of whole cards depends on the window's size, so the count below means nothing at
  // any other size.
  ASSERT_EQ(width, 1400);
  ASSERT_EQ(height, 900);
  GtkWidget *library = with_tour_area(app.widgets.main_window, "Pattern Library");
  ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(library));
  // Cards are measured relative to the scrolled window, so a list left scrolled down would give
  // the first ones a negative y and leave them uncounted.
  gtk_adjustment_set_value(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(library)), 0);
  layout();
  pump();
  const int shown_height = gtk_widget_get_allocated_height(library);
  int whole = 0;
  GList *cards = gtk_container_get_children(GTK_CONTAINER(app.widgets.library_box));
  for (GList *item = cards; item; item = item->next) {
    int x = 0, y = 0;
    ASSERT_TRUE(gtk_widget_translate_coordinates(GTK_WIDGET(item->data), library, 0, 0, &x, &y));
    // Both edges must lie inside the visible height. With 600 pixels shown, a card 70 high counts
    // at y = 530 but not at y = 531.
    if (y >= 0 && y + gtk_widget_get_allocated_height(GTK_WIDGET(item->data)) <= shown_height) {
      ++whole;
    }
  }
  const guint count = g_list_length(cards);
  g_list_free(cards);
  EXPECT_GE(whole, 8) << "of " << count << " cards in " << shown_height << " pixels";
  GtkWidget *bar = gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(library));
  EXPECT_TRUE(gtk_widget_get_mapped(bar));
  EXPECT_FALSE(gtk_scrolled_window_get_overlay_scrolling(GTK_SCROLLED_WINDOW(library)))
      << "an overlay scroll bar hides until the pointer moves over it";
  // The link at the sidebar's foot stays whole however long the rule text grows: with the
  // classic rule, and with HighLife's five lines.
  GtkWidget *link = nullptr;
  // A std::function because the lambda calls itself by name, which it could not do if declared
  // with auto. The walk does not stop at a match, so the last link button visited is the one kept.
  std::function<void(GtkWidget *)> find_link = [&](GtkWidget *widget) {
    if (GTK_IS_LINK_BUTTON(widget)) link = widget;
    if (GTK_IS_CONTAINER(widget)) {
      GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
      for (GList *item = children; item; item = item->next)
        find_link(GTK_WIDGET(item->data));
      g_list_free(children);
    }
  };
  find_link(app.widgets.main_window);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(gtk_widget_get_ancestor(link, GTK_TYPE_SCROLLED_WINDOW), nullptr)
      << "a scrolled link can be cut off";
  for (const bool highlife : {false, true}) {
    SCOPED_TRACE(highlife ? "HighLife" : "classic");
    if (highlife) {
      // Each set bit is a neighbour count: births on 3 and 6, survival on 2 and 3.
      life_set_rule(&app.e, life_rule_totalistic((1 << 3) | (1 << 6), (1 << 2) | (1 << 3)));
      update();
      // The longer rule text changes the sidebar's layout, so sizes are allocated anew before the
      // link is measured.
      reallocate(app.widgets.main_window);
    }
    int x = 0, y = 0;
    ASSERT_TRUE(gtk_widget_translate_coordinates(link, app.widgets.main_window, 0, 0, &x, &y));
    EXPECT_LE(y + gtk_widget_get_allocated_height(link), height) << "the link is cut off";
    // A link squeezed to almost no height would still pass the check above, so it must also keep a
    // real height.
    EXPECT_GT(gtk_widget_get_allocated_height(link), 10);
  }
}

}  // namespace
