// Contrast of every text and background pair the three themes show, read from the styles GTK
// resolves with the filled style sheet loaded (so a rule the toolkit's own theme wins over
// shows as its colour), and pixels of the selected list row and of the dialog backgrounds.
#include <glib/gstdio.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "canvas_dialogs.h"
#include "document.h"
#include "gui_harness.h"
#include "theme.h"

using namespace gui;

namespace {

// Components run from 0 to 1 and are not multiplied by alpha. The default is fully transparent.
struct Rgba {
  double r = 0, g = 0, b = 0, a = 0;
};

// Blends top onto under by top's alpha. under counts as opaque, so its own alpha is ignored, and
// the result is opaque: white at alpha 0.5 over black gives 0.5 in each channel.
Rgba over(Rgba top, Rgba under) {
  const double a = top.a;
  return {top.r * a + under.r * (1 - a), top.g * a + under.g * (1 - a),
          top.b * a + under.b * (1 - a), 1};
}

double luminance(Rgba c) {
  // Channel values are gamma encoded and have to be made linear before they are weighted: 0.5
  // becomes about 0.214. The weights sum to 1, so black gives 0 and white 1.
  auto linear = [](double v) {
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

double contrast(Rgba a, Rgba b) {
  // Sorting the two luminances makes the order of the arguments irrelevant. Equal colours give 1;
  // black and white give (1 + 0.05) / (0 + 0.05) = 21.
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgba property(GtkStyleContext *style, const char *name) {
  GdkRGBA *rgba = nullptr;
  // Reads the value in the context's own current state, so a node set to checked, selected or
  // disabled gives that look. GTK hands out an allocated GdkRGBA, which is freed after copying;
  // name has to be a colour property.
  gtk_style_context_get(style, gtk_style_context_get_state(style), name, &rgba, nullptr);
  Rgba out{rgba->red, rgba->green, rgba->blue, rgba->alpha};
  gdk_rgba_free(rgba);
  return out;
}

double opacity(GtkStyleContext *style) {
  GValue value = G_VALUE_INIT;
  gtk_style_context_get_property(style, "opacity", gtk_style_context_get_state(style), &value);
  const double out = g_value_get_double(&value);
  g_value_unset(&value);
  return out;
}

// The opaque colour a style context's node paints as its background, over what its
// ancestors paint (white under the outermost, where nothing is painted).
Rgba painted_background(GtkStyleContext *style) {
  GtkStyleContext *parent = gtk_style_context_get_parent(style);
  // The recursion reaches the outermost ancestor first, so each level is painted over a finished
  // opaque colour. A node with a transparent background passes on the colour under it.
  const Rgba under = parent ? painted_background(parent) : Rgba{1, 1, 1, 1};
  Rgba own = over(property(style, "background-color"), under);
  // Opacity fades the node as a whole towards what lies under it: a black background at opacity
  // 0.5 over white becomes a grey of 0.5.
  const double o = opacity(style);
  return over({own.r, own.g, own.b, o}, under);
}

Rgba painted_text(GtkStyleContext *style) {
  GtkStyleContext *parent = gtk_style_context_get_parent(style);
  const Rgba under = parent ? painted_background(parent) : Rgba{1, 1, 1, 1};
  // The text goes onto the node's own background first, and opacity then fades the result towards
  // the parent's colour. Leaving the opacity out would overstate the contrast of a control dimmed
  // through it.
  const Rgba own_background = over(property(style, "background-color"), under);
  Rgba text = over(property(style, "color"), own_background);
  return over({text.r, text.g, text.b, opacity(style)}, under);
}

// A standalone style context for a CSS node below `widget`: the widget's path extended by
// nodes named "name" or "name.class", the last one in `state`. Owned by the caller.
GtkStyleContext *sub_node(GtkWidget *widget, std::vector<std::string> nodes, GtkStateFlags state) {
  GtkWidgetPath *path = gtk_widget_path_copy(gtk_widget_get_path(widget));
  for (const std::string &node : nodes) {
    // Without a dot, find returns npos and substr(0, npos) takes the whole name, so "contents"
    // adds a node with no class.
    const size_t dot = node.find('.');
    const int at = gtk_widget_path_append_type(path, G_TYPE_NONE);
    gtk_widget_path_iter_set_object_name(path, at, node.substr(0, dot).c_str());
    if (dot != std::string::npos) {
      gtk_widget_path_iter_add_class(path, at, node.substr(dot + 1).c_str());
    }
  }
  // −1 addresses the last node. With no nodes given that is the widget's own entry, which is how
  // the file list is read as selected.
  gtk_widget_path_iter_set_state(path, -1, state);
  GtkStyleContext *style = gtk_style_context_new();
  gtk_style_context_set_screen(style, gdk_screen_get_default());
  gtk_style_context_set_path(style, path);
  // The parent context is the widget's own even when several nodes are added. The nodes in between
  // take part in selector matching, but painted_background does not see what they paint.
  gtk_style_context_set_parent(style, gtk_widget_get_style_context(widget));
  // property reads in the context's state, so the state is set here as well as in the path.
  gtk_style_context_set_state(style, state);
  gtk_widget_path_unref(path);
  return style;
}

// Widgets under root (itself included, internal children too) for which match holds.
struct Search {
  const std::function<bool(GtkWidget *)> *match;
  std::vector<GtkWidget *> *out;
};
void search_in(GtkWidget *widget, gpointer data) {
  auto *search = static_cast<Search *>(data);
  // A widget is tested before its children, so an outer match comes ahead of the matches inside
  // it; first returns the front of this order.
  if ((*search->match)(widget)) search->out->push_back(widget);
  // gtk_container_forall also visits internal children, which gtk_container_get_children leaves
  // out. The parts of composite widgets such as the file chooser are found this way.
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), search_in, data);
}
void find_all(GtkWidget *root, const std::function<bool(GtkWidget *)> &match,
              std::vector<GtkWidget *> *out) {
  Search search{&match, out};
  search_in(root, &search);
}

GtkWidget *first(GtkWidget *root, const std::function<bool(GtkWidget *)> &match) {
  std::vector<GtkWidget *> found;
  find_all(root, match, &found);
  return found.empty() ? nullptr : found.front();
}

GtkWidget *labelled(GtkWidget *root, const char *text) {
  return first(root, [text](GtkWidget *w) {
    return GTK_IS_LABEL(w) && std::string(gtk_label_get_text(GTK_LABEL(w))) == text;
  });
}

GtkWidget *button_labelled(GtkWidget *root, const char *text) {
  return first(root, [text](GtkWidget *w) {
    // A button's label text keeps its mnemonic underscore, so the message dialog's button is
    // looked up as "_Close". gtk_label_get_text, which labelled uses, gives the text without it.
    return GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) &&
           std::string(gtk_button_get_label(GTK_BUTTON(w))) == text;
  });
}

// The widgets the main window does not hold: a list with a selected row, the file chooser
// (its places, file list, column headers and path bar), a message dialog, a menu.
struct Probes {
  // Members are created in declaration order, and step is attached to list, so list has to stay
  // above it. The constructor then puts the pieces together.
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget *list = gtk_list_box_new();
  GtkWidget *chooser = gtk_file_chooser_widget_new(GTK_FILE_CHOOSER_ACTION_OPEN);
  GtkWidget *message = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), GTK_MESSAGE_ERROR,
                                              GTK_BUTTONS_CLOSE, "Could not complete action");
  GtkWidget *menu = gtk_menu_new();
  GtkWidget *item = gtk_menu_item_new_with_label("Sepia");
  GtkWidget *field = gtk_entry_new();
  GtkWidget *step = gtk_popover_new(list);  // a tour step's box: heading, counter, paragraph
  GtkWidget *step_title = gtk_label_new("Welcome to Tessaloom");
  GtkWidget *step_counter = gtk_label_new("GUIDED TOUR · 1 / 17");
  GtkWidget *step_text = gtk_label_new("This tour covers the canvas.");

  Probes() {
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    for (const char *name : {"A.life.json", "B.life.json"})
      gtk_list_box_insert(GTK_LIST_BOX(list), gtk_label_new(name), -1);
    gtk_box_pack_start(GTK_BOX(box), list, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), field, FALSE, FALSE, 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(step), "tour-step");
    gtk_style_context_add_class(gtk_widget_get_style_context(step_title), "tour-title");
    gtk_style_context_add_class(gtk_widget_get_style_context(step_counter), "muted");
    GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    for (GtkWidget *text : {step_title, step_counter, step_text})
      gtk_box_pack_start(GTK_BOX(column), text, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(step), column);
    gtk_widget_show_all(column);
    gtk_box_pack_start(GTK_BOX(box), chooser, TRUE, TRUE, 0);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(message), "Enter a name.");
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    // Shown, so that GTK keeps their styles current as the theme and the selection change.
    gtk_widget_show_all(window);
    gtk_widget_show_all(item);
    gtk_list_box_select_row(GTK_LIST_BOX(list),
                            gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), 0));
    // Gives the item the look it has under the pointer, with no pointer needed; FALSE adds the
    // flag to those already set instead of replacing them.
    gtk_widget_set_state_flags(item, GTK_STATE_FLAG_PRELIGHT, FALSE);
  }
  ~Probes() {
    // The message dialog and the menu are not inside window, so each is destroyed on its own;
    // their children go with them.
    gtk_widget_destroy(message);
    gtk_widget_destroy(menu);
    gtk_widget_destroy(window);
  }
  Probes(const Probes &) = delete;
  Probes &operator=(const Probes &) = delete;
};

struct Pair {
  std::string name;
  double minimum;  // 4.5 for text, 3 for large text, disabled controls and marks
  // A function rather than stored colours, so that the same list can be read again after each
  // theme change.
  std::function<std::pair<Rgba, Rgba>()> colours;  // foreground, background
};

std::pair<Rgba, Rgba> text_of(GtkWidget *widget) {
  GtkStyleContext *style = gtk_widget_get_style_context(widget);
  return {painted_text(style), painted_background(style)};
}

std::pair<Rgba, Rgba> text_of(GtkStyleContext *style) {
  return {painted_text(style), painted_background(style)};
}

// A node's own colour (a mark, a slider) against what its parent paints.
std::pair<Rgba, Rgba> mark_of(GtkStyleContext *style, const char *property_name) {
  // Needs a context with a parent, as sub_node sets one: the parent's paint is the surrounding
  // that the mark has to stand out from.
  GtkStyleContext *parent = gtk_style_context_get_parent(style);
  return {over(property(style, property_name), painted_background(parent)),
          painted_background(parent)};
}

// The same for a standalone context, which is released.
std::pair<Rgba, Rgba> owned(GtkStyleContext *style) {
  std::pair<Rgba, Rgba> out = text_of(style);
  g_object_unref(style);
  return out;
}
std::pair<Rgba, Rgba> owned_mark(GtkStyleContext *style, const char *property_name = "color") {
  std::pair<Rgba, Rgba> out = mark_of(style, property_name);
  g_object_unref(style);
  return out;
}

std::vector<Pair> pairs(Probes &p) {
  GtkWidget *w = app.widgets.main_window;
  auto in_sidebar = [w](const char *text) { return labelled(w, text); };
  auto selected_row_label = [&p] {
    return gtk_bin_get_child(GTK_BIN(gtk_list_box_get_row_at_index(GTK_LIST_BOX(p.list), 0)));
  };
  auto places_row = [&p](bool selected) -> GtkWidget * {
    std::vector<GtkWidget *> rows;
    GtkWidget *places = first(p.chooser, [](GtkWidget *x) { return GTK_IS_PLACES_SIDEBAR(x); });
    find_all(
        places, [](GtkWidget *x) { return GTK_IS_LIST_BOX_ROW(x); }, &rows);
    if (rows.size() < 2) return nullptr;
    // The first place is the chosen one; the second stays unchosen.
    gtk_list_box_select_row(GTK_LIST_BOX(gtk_widget_get_parent(rows[0])),
                            GTK_LIST_BOX_ROW(rows[0]));
    return first(rows[selected ? 0 : 1], [](GtkWidget *x) { return GTK_IS_LABEL(x); });
  };
  auto tree = [&p] { return first(p.chooser, [](GtkWidget *x) { return GTK_IS_TREE_VIEW(x); }); };
  auto pathbar_button = [&p] {
    return first(p.chooser, [](GtkWidget *x) {
      return GTK_IS_BUTTON(x) &&
             std::string(gtk_widget_get_name(gtk_widget_get_parent(x))) == "GtkPathBar";
    });
  };
  return {
      {"window text", 4.5, [w] { return text_of(w); }},
      {"brand on sidebar", 4.5, [=] { return text_of(in_sidebar("Tessaloom")); }},
      {"muted on sidebar", 4.5, [=] { return text_of(in_sidebar("v3.0")); }},
      {"caption on sidebar", 4.5, [=] { return text_of(in_sidebar("PATTERN LIBRARY")); }},
      {"card name on button", 4.5, [=] { return text_of(in_sidebar("Glider")); }},
      {"card category on button", 4.5, [=] { return text_of(in_sidebar("Built-in")); }},
      {"title (large) on window", 3, [] { return text_of(app.widgets.title); }},
      {"status (muted) on window", 4.5, [] { return text_of(app.widgets.status); }},
      {"button label", 4.5,
       [w] { return text_of(gtk_bin_get_child(GTK_BIN(button_labelled(w, "Fit")))); }},
      {"Start label on accent", 4.5,
       [] { return text_of(gtk_bin_get_child(GTK_BIN(app.widgets.play))); }},
      {"Pan label, off", 4.5,
       [] { return text_of(gtk_bin_get_child(GTK_BIN(app.widgets.pan_button))); }},
      {"disabled Undo on window", 3,
       [] { return text_of(gtk_bin_get_child(GTK_BIN(app.widgets.undo))); }},
      {"disabled Save to Pattern Library on sidebar", 3,
       [] { return text_of(gtk_bin_get_child(GTK_BIN(app.widgets.save_pattern))); }},
      {"check button label", 4.5,
       [w] { return text_of(gtk_bin_get_child(GTK_BIN(button_labelled(w, "Grid")))); }},
      {"check mark on its box, checked", 3,
       [w] {
         return owned(sub_node(button_labelled(w, "Grid"), {"check"}, GTK_STATE_FLAG_CHECKED));
       }},
      {"radio box, unchecked, border", 3,
       [w] {
         return owned_mark(sub_node(button_labelled(w, "Erase"), {"radio"}, GTK_STATE_FLAG_NORMAL),
                           "border-color");
       }},
      {"radio box, checked, fill", 3,
       [w] {
         return owned_mark(sub_node(button_labelled(w, "Paint"), {"radio"}, GTK_STATE_FLAG_CHECKED),
                           "background-color");
       }},
      {"entry text", 4.5, [] { return text_of(app.widgets.density); }},
      {"selected text in an entry", 4.5,
       [&p] { return owned(sub_node(p.field, {"selection"}, GTK_STATE_FLAG_NORMAL)); }},
      {"link on sidebar", 4.5,
       [w] {
         GtkWidget *link = first(w, [](GtkWidget *x) { return GTK_IS_LINK_BUTTON(x); });
         return text_of(gtk_bin_get_child(GTK_BIN(link)));
       }},
      {"library scroll bar slider", 3,
       [w] {
         GtkWidget *library = first(w, [](GtkWidget *x) { return GTK_IS_SCROLLED_WINDOW(x); });
         return owned_mark(
             sub_node(gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(library)),
                      {"contents", "trough", "slider"}, GTK_STATE_FLAG_NORMAL),
             "background-color");
       }},
      {"list row", 4.5,
       [&p] {
         return text_of(
             gtk_bin_get_child(GTK_BIN(gtk_list_box_get_row_at_index(GTK_LIST_BOX(p.list), 1))));
       }},
      {"selected list row", 4.5, [=] { return text_of(selected_row_label()); }},
      {"chooser place", 4.5, [=] { return text_of(places_row(false)); }},
      {"chooser place, selected", 4.5, [=] { return text_of(places_row(true)); }},
      {"chooser file list", 4.5,
       [=] { return owned(sub_node(tree(), {}, GTK_STATE_FLAG_NORMAL)); }},
      {"chooser file list, selected", 4.5,
       [=] { return owned(sub_node(tree(), {}, GTK_STATE_FLAG_SELECTED)); }},
      {"chooser column header", 4.5,
       [=] {
         GtkTreeViewColumn *column = gtk_tree_view_get_column(GTK_TREE_VIEW(tree()), 0);
         GtkWidget *header = gtk_tree_view_column_get_button(column);
         return text_of(first(header, [](GtkWidget *x) { return GTK_IS_LABEL(x); }));
       }},
      {"chooser path bar button", 4.5,
       [=] {
         GtkWidget *button = pathbar_button();
         GtkWidget *text =
             button ? first(button, [](GtkWidget *x) { return GTK_IS_LABEL(x); }) : nullptr;
         return text_of(text ? text : button);
       }},
      {"message dialog heading", 4.5,
       [&p] { return text_of(labelled(p.message, "Could not complete action")); }},
      {"message dialog text", 4.5, [&p] { return text_of(labelled(p.message, "Enter a name.")); }},
      {"message dialog button", 4.5,
       [&p] { return text_of(gtk_bin_get_child(GTK_BIN(button_labelled(p.message, "_Close")))); }},
      {"tour box heading", 4.5, [&p] { return text_of(p.step_title); }},
      {"tour box counter", 4.5, [&p] { return text_of(p.step_counter); }},
      {"tour box paragraph", 4.5, [&p] { return text_of(p.step_text); }},
      {"menu item", 4.5, [&p] { return text_of(gtk_bin_get_child(GTK_BIN(p.item))); }},
  };
}

class Contrast : public WindowTest {
 protected:
  void TearDown() override {
    app.view.theme = 0;
    apply_theme();
    run_for(400);
    WindowTest::TearDown();
  }
};

TEST_F(Contrast, EveryTextAndBackgroundPairMeetsItsMinimumInEveryTheme) {
  Probes probes;
  const char *names[] = {"Dark", "Light", "Sepia"};
  std::vector<Pair> all = pairs(probes);
  for (const Pair &pair : all)
    pair.colours();  // selects what each pair needs selected before the styles are read
  std::vector<std::vector<double>> ratios(all.size());
  for (int theme = 0; theme < kThemeCount; ++theme) {
    app.view.theme = theme;
    apply_theme();
    run_for(400);  // buttons fade to their new colours
    for (size_t i = 0; i < all.size(); ++i) {
      SCOPED_TRACE(std::string(names[theme]) + ": " + all[i].name);
      const auto [fg, bg] = all[i].colours();
      const double ratio = contrast(fg, bg);
      ratios[i].push_back(ratio);
      EXPECT_GE(ratio, all[i].minimum) << "rgb(" << int(fg.r * 255) << ", " << int(fg.g * 255)
                                       << ", " << int(fg.b * 255) << ") on rgb(" << int(bg.r * 255)
                                       << ", " << int(bg.g * 255) << ", " << int(bg.b * 255) << ")";
    }
  }
  // The table, for whoever reads the log.
  std::printf("| pair | minimum | Dark | Light | Sepia |\n|---|---|---|---|---|\n");
  for (size_t i = 0; i < all.size(); ++i) {
    std::printf("| %s | %.1f | %.2f | %.2f | %.2f |\n", all[i].name.c_str(), all[i].minimum,
                ratios[i][0], ratios[i][1], ratios[i][2]);
  }
}

// The keyboard focus ring, as GTK resolves it for each focusable widget of the window in the
// focused state: 2 px, solid, and at least 3:1 against the colours on both its sides. The ring
// lies at its offset from the widget's edge: its inner side is on the widget's own background,
// its outer side too when the ring is drawn further in than its width, else on what lies around
// the widget. Pan is on, so that its filled look is among them.
TEST_F(Contrast, TheFocusRingStandsOutThreeToOneOnEveryFocusableWidgetInEveryTheme) {
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(app.widgets.pan_button), TRUE);
  std::vector<GtkWidget *> focusable;
  find_all(
      app.widgets.main_window,
      [](GtkWidget *x) {
        return gtk_widget_get_can_focus(x) && gtk_widget_is_drawable(x) &&
               gtk_widget_is_sensitive(x);
      },
      &focusable);
  ASSERT_GT(focusable.size(), 20u);
  // The state GTK gives the focus widget of an active window, given to all of them at once so
  // that their styles change together; a display without a window manager may leave the window
  // inactive, and then even the focus widget would lack it.
  gtk_widget_grab_focus(app.widgets.play);
  for (GtkWidget *widget : focusable)
    gtk_widget_set_state_flags(widget, GTK_STATE_FLAG_FOCUSED, FALSE);
  const char *names[] = {"Dark", "Light", "Sepia"};
  for (int theme = 0; theme < kThemeCount; ++theme) {
    app.view.theme = theme;
    apply_theme();
    run_for(400);  // buttons fade to their new colours
    double least = 21;
    for (GtkWidget *widget : focusable) {
      GtkStyleContext *style = gtk_widget_get_style_context(widget);
      const GtkStateFlags state = gtk_style_context_get_state(style);
      const char *text = GTK_IS_BUTTON(widget) ? gtk_button_get_label(GTK_BUTTON(widget)) : "";
      SCOPED_TRACE(std::string(names[theme]) + ": " + G_OBJECT_TYPE_NAME(widget) + " " +
                   (text ? text : ""));
      ASSERT_TRUE(state & GTK_STATE_FLAG_FOCUSED);
      int width = 0, line = 0, offset = 0;
      gtk_style_context_get(style, state, "outline-width", &width, "outline-style", &line,
                            "outline-offset", &offset, nullptr);
      EXPECT_EQ(width, 2);
      EXPECT_EQ(line, GTK_BORDER_STYLE_SOLID);
      const Rgba own = painted_background(style);
      const Rgba ring = over(property(style, "outline-color"), own);
      GtkStyleContext *parent = gtk_style_context_get_parent(style);
      const Rgba around = offset + width < 0 || !parent ? own : painted_background(parent);
      EXPECT_GE(contrast(ring, own), 3.0);
      EXPECT_GE(contrast(ring, around), 3.0);
      least = std::min({least, contrast(ring, own), contrast(ring, around)});
    }
    std::printf("%s: the focus ring's least contrast %.2f over %zu widgets\n", names[theme], least,
                focusable.size());
  }
  for (GtkWidget *widget : focusable)
    gtk_widget_unset_state_flags(widget, GTK_STATE_FLAG_FOCUSED);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(app.widgets.pan_button), FALSE);
}

struct ThemeLook {
  int theme;
  const char *name;
  // The expected colours are written out here rather than read from the theme code, so a change
  // there shows as a failure.
  Rgb background, surface, accent;
};
const ThemeLook kLooks[] = {
    {0, "Dark", {0x09, 0x11, 0x11}, {0x12, 0x1A, 0x1A}, {0x73, 0xE8, 0xB0}},
    {1, "Light", {0xFF, 0xFF, 0xFF}, {0xF0, 0xF0, 0xF0}, {0x00, 0x00, 0x00}},
    {2, "Sepia", {0xF5, 0xEA, 0xD3}, {0xEA, 0xD8, 0xB8}, {0x5A, 0x35, 0x1D}},
};

// A point of a widget's own drawing away from its text: a few pixels in from its right edge.
Rgb beside_text(GtkWidget *widget) {
  // Four pixels in from the right edge at half height: a widget 200 wide and 30 high is read at
  // (196, 15).
  Render shown(widget);
  return shown.at(shown.width() - 4, shown.height() / 2.0);
}

// In Load Canvas the row the user clicks is filled with the accent, the others keep the
// list's background.
TEST_F(Contrast, TheChosenCanvasRowIsFilledWithTheAccent) {
  g_autofree char *file =
      g_build_filename(app.persistence.library_dir.get(), "Row test.life.json", nullptr);
  g_autofree char *other =
      g_build_filename(app.persistence.library_dir.get(), "Other.life.json", nullptr);
  for (const char *path : {file, other})
    ASSERT_TRUE(g_file_set_contents(path, "{}", -1, nullptr));
  app.persistence.saved_json.reset(
      life_json(&app.e));  // nothing unsaved, so the list opens at once
  for (const ThemeLook &look : kLooks) {
    SCOPED_TRACE(look.name);
    app.view.theme = look.theme;
    apply_theme();
    Rgb chosen{}, unchosen{};
    answer_dialog([&](GtkDialog *dialog) {
      GtkWidget *list = first(GTK_WIDGET(dialog), [](GtkWidget *x) { return GTK_IS_LIST_BOX(x); });
      ASSERT_NE(list, nullptr);
      GtkListBoxRow *row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), 0);
      GtkListBoxRow *next = gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), 1);
      ASSERT_NE(next, nullptr);
      gtk_list_box_select_row(GTK_LIST_BOX(list), row);
      run_for(400);  // rows fade to their new colours
      chosen = beside_text(GTK_WIDGET(row));
      unchosen = beside_text(GTK_WIDGET(next));
      gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
    });
    run("load-canvas");
    EXPECT_EQ(chosen, look.accent);
    EXPECT_EQ(unchosen, look.background);
  }
  g_unlink(file);
  g_unlink(other);
}

// Dialogs and message dialogs are painted in the theme's background, their buttons in its
// surface, instead of the toolkit's light grey.
TEST_F(Contrast, DialogsAndMessagesTakeTheThemesBackground) {
  for (const ThemeLook &look : kLooks) {
    SCOPED_TRACE(look.name);
    app.view.theme = look.theme;
    apply_theme();
    GtkWidget *dialog = popup("Save Canvas");
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Cancel", GTK_RESPONSE_CANCEL);
    gtk_widget_show_all(dialog);
    Rgb message_background{}, message_button{};
    answer_dialog([&](GtkDialog *message) {
      run_for(400);
      Render shown(GTK_WIDGET(message));
      message_background = shown.at(4, 4);
      message_button = beside_text(gtk_dialog_get_widget_for_response(message, GTK_RESPONSE_CLOSE));
      gtk_dialog_response(message, GTK_RESPONSE_CLOSE);
    });
    error_popup("Enter a name.");
    Render shown(dialog);
    EXPECT_EQ(shown.at(4, 4), look.background);
    EXPECT_EQ(
        beside_text(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL)),
        look.surface);
    EXPECT_EQ(message_background, look.background);
    EXPECT_EQ(message_button, look.surface);
    gtk_widget_destroy(dialog);
  }
}

}  // namespace
