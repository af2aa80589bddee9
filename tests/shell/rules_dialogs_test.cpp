// The "Edit Rules" and "Specify Chart Size" dialogs, answered from timeouts as a user would.
#include <string>
#include <vector>

#include "dialog_script.h"
#include "rules_dialogs.h"

using namespace gui;

namespace {

constexpr char kRules[] = "Edit Rules";
constexpr char kChart[] = "Specify Chart Size";
constexpr char kRulesError[] =
    "Use counts 0–8, minimum ≤ maximum. Birth at zero requires a finite canvas.";
constexpr char kSizeError[] = "Width and height must be 5–512.";
constexpr char kInfiniteError[] = "Reset birth count above zero before choosing Infinite.";

using RulesDialogs = WindowTest;

struct Rule {
  int min, max, birth;
  friend bool operator==(const Rule &, const Rule &) = default;
};
std::ostream &operator<<(std::ostream &out, const Rule &r) {
  return out << r.min << "-" << r.max << "/" << r.birth;
}
Rule rule() {
  return {app.e.survival_min, app.e.survival_max, app.e.birth_count};
}

// Applies the three texts; a refusal is answered by closing the error and cancelling the
// dialog, after checking that the error's message and the typed texts survived.
void apply_rules(const std::vector<std::string> &texts, bool accepted) {
  std::string message;
  std::vector<std::string> kept;
  std::vector<DialogStep> steps = {fill_and(kRules, texts, GTK_RESPONSE_ACCEPT)};
  if (!accepted) {
    steps.push_back(error_closed(&message));
    steps.push_back({kRules, [&kept](GtkDialog *dialog) {
                       kept = field_texts(dialog);
                       return GTK_RESPONSE_CANCEL;
                     }});
  }
  DialogScript script(steps);
  run("rules");
  EXPECT_EQ(script.pending(), 0u);
  EXPECT_EQ(find_dialog(), nullptr) << "a dialog stayed open";
  if (!accepted) {
    EXPECT_EQ(message, kRulesError);
    EXPECT_EQ(kept, texts) << "the typed text was not kept after the error";
  }
}

TEST_F(RulesDialogs, RulesDialogShowsItsFieldsHintAndButtons) {
  app.e.survival_min = 1;
  app.e.survival_max = 7;
  app.e.birth_count = 4;
  std::vector<std::string> fields, buttons;
  std::string texts;
  DialogScript script({{kRules, [&](GtkDialog *dialog) {
                          fields = field_texts(dialog);
                          buttons = button_labels(dialog);
                          texts = content_texts(dialog);
                          return GTK_RESPONSE_DELETE_EVENT;  // closed by the window manager
                        }}});
  run("rules");
  EXPECT_EQ(fields, (std::vector<std::string>{"1", "7", "4"}));
  EXPECT_EQ(buttons, (std::vector<std::string>{"Cancel", "Reset to Classic Conway", "Apply"}));
  EXPECT_EQ(texts,
            "Survival minimum\nSurvival maximum\nBirth count\n"
            "Neighbor counts 0–8. Birth at zero requires a finite canvas.");
  EXPECT_EQ(rule(), (Rule{1, 7, 4}));
  EXPECT_EQ(app.e.undo_count, 0);
}

struct RulesCase {
  std::vector<std::string> texts;
  bool finite;
  bool accepted;
  Rule result;  // when accepted
};

TEST_F(RulesDialogs, RulesAreAcceptedOrRefusedByTheirFieldTexts) {
  const RulesCase cases[] = {
      {{"2", "3", "3"}, false, true, {2, 3, 3}},  // unchanged still counts as a change
      {{"0", "8", "1"}, false, true, {0, 8, 1}},
      {{" 3", "+3", "3"}, false, true, {3, 3, 3}},
      {{"", "3", "8"}, false, true, {0, 3, 8}},  // an empty field reads as 0
      {{"2", "3", "0"}, true, true, {2, 3, 0}},  // birth at zero on a finite chart
      {{"2", "3", "0"}, false, false, {}},
      {{"4", "3", "3"}, false, false, {}},
      {{"3 ", "3", "3"}, false, false, {}},
      {{"2", "9", "3"}, false, false, {}},
      {{"-1", "3", "3"}, false, false, {}},
      {{"2", "3", "-1"}, true, false, {}},
      {{"2", "3", "9"}, false, false, {}},
      {{"2", "3", "3x"}, false, false, {}},
      {{"2", " ", "3"}, false, false, {}},
      {{"+", "3", "3"}, false, false, {}},
      {{"2", "3", "0x3"}, false, false, {}},
      {{"2", "4294967299", "3"}, false, false, {}},  // 3 modulo 2^32
      {{"2", "3", "99999999999999999999999"}, false, false, {}},
  };
  for (const RulesCase &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.texts) + (c.finite ? " finite" : " infinite"));
    reset_app();
    if (c.finite) {
      ASSERT_TRUE(life_borders(&app.e, 1, 40, 40));
    }
    app.e.survival_min = 1;
    app.e.survival_max = 5;
    app.e.birth_count = 2;
    app.e.equilibrium = 1;
    const int32_t undo_before = app.e.undo_count;
    apply_rules(c.texts, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(rule(), c.result);
      EXPECT_EQ(app.e.undo_count, undo_before + 1);
      EXPECT_EQ(app.e.equilibrium, 0);
      g_autofree char *text = g_strdup_printf(
          "Rules\n\nDead cells are born with %d neighbors.\nLive cells survive with %d–%d.\n"
          "Everything else fades.",
          c.result.birth, c.result.min, c.result.max);
      EXPECT_EQ(label_text(app.rules_label), text);
    } else {
      EXPECT_EQ(rule(), (Rule{1, 5, 2}));
      EXPECT_EQ(app.e.undo_count, undo_before);
      EXPECT_EQ(app.e.equilibrium, 1);
    }
  }
}

TEST_F(RulesDialogs, ResetToClassicFillsTheFieldsAndAppliesNothingUntilApply) {
  app.e.survival_min = 1;
  app.e.survival_max = 5;
  app.e.birth_count = 2;
  std::vector<std::string> after_reset;
  auto read_fields = [&after_reset](GtkDialog *dialog) {
    after_reset = field_texts(dialog);
    return GTK_RESPONSE_CANCEL;
  };
  {
    DialogScript script(
        {fill_and(kRules, {"7", "8", "6"}, kResetClassicResponse), {kRules, read_fields}});
    run("rules");
    EXPECT_EQ(script.pending(), 0u);
  }
  EXPECT_EQ(after_reset, (std::vector<std::string>{"2", "3", "3"}));
  EXPECT_EQ(rule(), (Rule{1, 5, 2}));
  EXPECT_EQ(app.e.undo_count, 0);

  {
    DialogScript script({fill_and(kRules, {"7", "8", "6"}, kResetClassicResponse),
                         {kRules, [](GtkDialog *) { return GTK_RESPONSE_ACCEPT; }}});
    run("rules");
    EXPECT_EQ(script.pending(), 0u);
  }
  EXPECT_EQ(rule(), (Rule{2, 3, 3}));
  run("undo");
  EXPECT_EQ(rule(), (Rule{1, 5, 2})) << "Undo did not take the accepted rules back whole";
}

TEST_F(RulesDialogs, OpeningTheRulesStopsPlaybackForGood) {
  run("play");
  ASSERT_TRUE(app.running);
  DialogScript script({fill_and(kRules, {"2", "3", "3"}, GTK_RESPONSE_CANCEL)});
  run("rules");
  EXPECT_FALSE(app.running);
  EXPECT_EQ(app.timer, 0u);
  EXPECT_EQ(label_text(app.status), "Paused.");
}

// Answers the chart-size dialog with the texts and response; a refusal is followed by its
// error and a Cancel, after checking the message and the kept texts.
void answer_chart(const std::vector<std::string> &texts, int response, const char *error) {
  std::string message;
  std::vector<std::string> kept;
  std::vector<DialogStep> steps = {fill_and(kChart, texts, response)};
  if (error) {
    steps.push_back(error_closed(&message));
    steps.push_back({kChart, [&kept](GtkDialog *dialog) {
                       kept = field_texts(dialog);
                       return GTK_RESPONSE_CANCEL;
                     }});
  }
  DialogScript script(steps);
  run("borders");
  EXPECT_EQ(script.pending(), 0u);
  EXPECT_EQ(find_dialog(), nullptr) << "a dialog stayed open";
  if (error) {
    EXPECT_EQ(message, error);
    EXPECT_EQ(kept, texts) << "the typed text was not kept after the error";
  }
}

std::string info_text() {
  return label_text(app.info);
}

TEST_F(RulesDialogs, ChartDialogShowsTheWindowSizeHintAndButtons) {
  std::vector<std::string> fields, buttons;
  std::string texts;
  gtk_label_set_text(GTK_LABEL(app.info), "stale");
  DialogScript script({{kChart, [&](GtkDialog *dialog) {
                          fields = field_texts(dialog);
                          buttons = button_labels(dialog);
                          texts = content_texts(dialog);
                          return GTK_RESPONSE_CANCEL;
                        }}});
  run("borders");
  EXPECT_EQ(fields, (std::vector<std::string>{"160", "100"}));
  EXPECT_EQ(buttons, (std::vector<std::string>{"Cancel", "Infinite", "Apply"}));
  EXPECT_EQ(texts,
            "Width (columns)\nHeight (rows)\n"
            "Choose 5–512. v2.0 supports at most 100 × 100.\n"
            "Outside cells are removed; Undo restores them.");
  EXPECT_EQ(app.e.undo_count, 0);
  EXPECT_EQ(app.e.borders, 0);
  EXPECT_EQ(info_text(), "GENERATION  0      Live cells  48      Canvas: Infinite  ·  Paused")
      << "Cancel did not refresh the status";
}

struct SizeCase {
  std::vector<std::string> texts;
  bool accepted;
  int cols = 0, rows = 0;  // when accepted
};

TEST_F(RulesDialogs, ChartSizesAreAcceptedOrRefusedByTheirFieldTexts) {
  const SizeCase cases[] = {
      {{"5", "5"}, true, 5, 5},
      {{"512", "512"}, true, 512, 512},
      {{" 100", "+60"}, true, 100, 60},
      {{"4", "100"}, false},
      {{"100", "513"}, false},
      {{"100 ", "60"}, false},
      {{"", "60"}, false},  // empty is 0
      {{"1e2", "60"}, false},
      {{"100", "60.0"}, false},
      {{"4294967396", "60"}, false},  // 100 modulo 2^32
  };
  for (const SizeCase &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.texts));
    reset_app();
    answer_chart(c.texts, GTK_RESPONSE_ACCEPT, c.accepted ? nullptr : kSizeError);
    if (c.accepted) {
      EXPECT_EQ(app.e.borders, 1);
      EXPECT_EQ(app.e.cols, c.cols);
      EXPECT_EQ(app.e.rows, c.rows);
      EXPECT_EQ(app.e.undo_count, 1);
      g_autofree char *canvas = g_strdup_printf("Canvas: %d × %d", c.cols, c.rows);
      EXPECT_NE(info_text().find(canvas), std::string::npos) << info_text();
    } else {
      EXPECT_EQ(app.e.borders, 0);
      EXPECT_EQ(app.e.cols, 160);
      EXPECT_EQ(app.e.undo_count, 0);
    }
  }
}

TEST_F(RulesDialogs, AnAcceptedSizeFramesTheLivingCells) {
  answer_chart({"100", "60"}, GTK_RESPONSE_ACCEPT, nullptr);
  ASSERT_EQ(life_population(&app.e), 48);
  // The Pulsar spans columns 73..85 and rows 43..55; framed with 8 cells around it.
  const double w = gtk_widget_get_allocated_width(app.canvas);
  const double h = gtk_widget_get_allocated_height(app.canvas);
  EXPECT_DOUBLE_EQ(app.offset_x + 79.5 * app.scale, w / 2);
  EXPECT_DOUBLE_EQ(app.offset_y + 49.5 * app.scale, h / 2);
  EXPECT_DOUBLE_EQ(app.scale, std::clamp(std::min(w / 29, h / 29), 2.0, 28.0));
}

TEST_F(RulesDialogs, ShrinkingRemovesOutsideCellsAndOneUndoBringsThemBack) {
  ASSERT_TRUE(life_borders(&app.e, 1, 100, 60));
  answer_chart({"20", "20"}, GTK_RESPONSE_ACCEPT, nullptr);
  EXPECT_EQ(app.e.cols, 20);
  EXPECT_EQ(life_population(&app.e), 0);
  run("undo");
  EXPECT_EQ(app.e.cols, 100);
  EXPECT_EQ(app.e.rows, 60);
  EXPECT_EQ(life_population(&app.e), 48);
}

TEST_F(RulesDialogs, InfiniteIsRefusedWhileBirthIsZeroAndAcceptedOnceRaised) {
  ASSERT_TRUE(life_borders(&app.e, 1, 100, 60));
  apply_rules({"2", "3", "0"}, true);
  ASSERT_EQ(app.e.birth_count, 0);
  const int32_t undo_before = app.e.undo_count;
  // The fields are not read: junk in them does not matter.
  answer_chart({"junk", "junk"}, kInfiniteResponse, kInfiniteError);
  EXPECT_EQ(app.e.borders, 1);
  EXPECT_EQ(app.e.undo_count, undo_before);

  apply_rules({"2", "3", "3"}, true);
  answer_chart({"junk", "junk"}, kInfiniteResponse, nullptr);
  EXPECT_EQ(app.e.borders, 0);
  EXPECT_EQ(app.e.cols, 100);
  EXPECT_EQ(app.e.rows, 60);
  EXPECT_EQ(app.e.undo_count, undo_before + 2);
  EXPECT_NE(info_text().find("Canvas: Infinite"), std::string::npos) << info_text();
}

TEST_F(RulesDialogs, InfiniteOnTheInfiniteCanvasIsOneMoreStepWithAFreshGenerationZero) {
  for (int i = 0; i < 3; ++i)
    run("step");
  app.scale = 40;
  answer_chart({"160", "100"}, kInfiniteResponse, nullptr);
  EXPECT_EQ(app.e.borders, 0);
  EXPECT_EQ(app.e.undo_count, 4);
  EXPECT_NE(app.scale, 40) << "the view was not framed again";
  const int32_t population = life_population(&app.e);
  run("step");
  run("restart");
  EXPECT_EQ(life_population(&app.e), population) << "generation zero is not the new state";
}

}  // namespace

namespace {

GdkRectangle frame_on_screen(GtkWidget *window) {
  GdkRectangle r{};
  gdk_window_get_frame_extents(gtk_widget_get_window(window), &r);
  return r;
}

GdkRectangle widget_on_screen(GtkWidget *widget) {
  GtkWidget *top = gtk_widget_get_toplevel(widget);
  GdkRectangle r{0, 0, gtk_widget_get_allocated_width(widget),
                 gtk_widget_get_allocated_height(widget)};
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(gtk_widget_get_window(top), &origin_x, &origin_y);
  gtk_widget_translate_coordinates(widget, top, 0, 0, &r.x, &r.y);
  r.x += origin_x;
  r.y += origin_y;
  return r;
}

// A refused input's message answers the dialog it refuses: transient for it, and on screen
// over its buttons, so that the fields it is about stay in sight.
TEST_F(RulesDialogs, TheErrorSitsOverTheDialogLeavingItsFieldsInSight) {
  struct Case {
    const char *command, *title;
    std::vector<std::string> texts;
  };
  const Case cases[] = {{"rules", kRules, {"4", "1", "3"}}, {"borders", kChart, {"4", "600"}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    GtkDialog *asked = nullptr;
    std::vector<GtkWidget *> fields;
    bool checked = false;
    DialogScript script(
        {{c.title,
          [&](GtkDialog *dialog) {
            asked = dialog;
            fields = entries_of(dialog);
            fill_fields(dialog, c.texts);
            return GTK_RESPONSE_ACCEPT;
          }},
         {kErrorTitle,
          [&](GtkDialog *message) {
            EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(message)), GTK_WINDOW(asked));
            EXPECT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(message)); }));
            pump();
            const GdkRectangle shown = frame_on_screen(GTK_WIDGET(message));
            const GdkRectangle under = frame_on_screen(GTK_WIDGET(asked));
            EXPECT_LT(shown.height, under.height) << "the message is not sized to its text";
            for (GtkWidget *field : fields) {
              const GdkRectangle area = widget_on_screen(field);
              EXPECT_FALSE(gdk_rectangle_intersect(&shown, &area, nullptr))
                  << "the message at y " << shown.y << " covers a field at y " << area.y;
            }
            checked = true;
            return GTK_RESPONSE_CLOSE;
          }},
         {c.title, [](GtkDialog *) { return GTK_RESPONSE_CANCEL; }}});
    run(c.command);
    EXPECT_EQ(script.pending(), 0u);
    EXPECT_TRUE(checked);
  }
}

TEST(MessagePlace, CentredOnTheParentBelowItsFieldsAndInsideTheScreen) {
  struct Case {
    const char *name;
    GdkRectangle parent;
    int fields_bottom;
    GdkRectangle expected;
  };
  const GdkRectangle screen{0, 0, 1600, 1000};
  const Case cases[] = {
      {"room below the fields", {500, 200, 600, 400}, 500, {650, 500, 300, 150}},
      {"near the bottom: moved up just enough", {500, 700, 600, 300}, 900, {650, 850, 300, 150}},
      {"near the right edge: kept on screen", {1400, 200, 600, 400}, 500, {1300, 500, 300, 150}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const GdkRectangle place = message_place(c.parent, c.fields_bottom, screen, 300, 150);
    EXPECT_TRUE(gdk_rectangle_equal(&place, &c.expected))
        << place.x << ", " << place.y << " " << place.width << " × " << place.height;
  }
}

}  // namespace
