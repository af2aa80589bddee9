// The rules and chart-size dialogs. Each runs until its input is accepted or it is dismissed;
// a refused input shows the error and runs the dialog again with the text as the user left it.
#include "rules_dialogs.h"

#include <cstdlib>

#include "app.h"
#include "persist.h"
#include "playback.h"
#include "view.h"
#include "window.h"

static constexpr char kRulesError[] =
    "Use counts 0–8, minimum ≤ maximum. Birth at zero requires a finite canvas.";
static constexpr char kSizeError[] = "Width and height must be 5–512.";
static constexpr char kInfiniteError[] = "Reset birth count above zero before choosing Infinite.";

bool parse_count(const char *text, long *value) {
  char *end = nullptr;
  *value = std::strtol(text, &end, 10);
  // Without digits strtol leaves end at the start, so "" reads as 0 but " " or "+" do not.
  return *end == '\0';
}

static bool read_count(GtkWidget *field, long *value) {
  return parse_count(gtk_entry_get_text(GTK_ENTRY(field)), value);
}

static void set_number(GtkWidget *field, long value) {
  g_autofree char *text = g_strdup_printf("%ld", value);
  gtk_entry_set_text(GTK_ENTRY(field), text);
}

static GtkWidget *number_entry(GtkWidget *box, const char *caption, long value) {
  g_autofree char *text = g_strdup_printf("%ld", value);
  return entry(box, caption, text);
}

// The content area of a dialog whose fields breathe: captions apart from the field above.
static GtkWidget *spaced_content(GtkWidget *dialog) {
  GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_box_set_spacing(GTK_BOX(content), 4);
  return content;
}

static void add_hint(GtkWidget *box, const char *text) {
  GtkWidget *hint = label(text, "muted");
  gtk_widget_set_margin_top(hint, 6);
  gtk_widget_set_margin_bottom(hint, 12);
  gtk_box_pack_start(GTK_BOX(box), hint, FALSE, FALSE, 0);
}

static bool side_ok(long side) {
  return side >= kMinChartSide && side <= kMaxChartSide;
}

void rules_dialog() {
  LifeEngine &e = app.e;
  pause_life();
  GtkWidget *dialog = popup("Edit Rules");
  GtkWidget *content = spaced_content(dialog);
  GtkWidget *min_field = number_entry(content, "Survival minimum", e.survival_min);
  GtkWidget *max_field = number_entry(content, "Survival maximum", e.survival_max);
  GtkWidget *birth_field = number_entry(content, "Birth count", e.birth_count);
  add_hint(content, "Neighbor counts 0–8. Birth at zero requires a finite canvas.");
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Reset to Classic Conway", kResetClassicResponse);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Apply", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_widget_show_all(dialog);

  for (;;) {
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    if (response == kResetClassicResponse) {
      set_number(min_field, kDefaultSurvivalMin);
      set_number(max_field, kDefaultSurvivalMax);
      set_number(birth_field, kDefaultBirthCount);
      continue;
    }
    if (response != GTK_RESPONSE_ACCEPT) break;
    long lo = 0, hi = 0, birth = 0;
    const bool parsed =
        read_count(min_field, &lo) && read_count(max_field, &hi) && read_count(birth_field, &birth);
    if (!parsed || lo < 0 || hi > kMaxNeighbours || birth < 0 || birth > kMaxNeighbours ||
        hi < lo || (birth == 0 && !e.borders)) {
      error_popup(kRulesError);
      continue;
    }
    life_checkpoint(&e);
    e.survival_min = static_cast<int32_t>(lo);
    e.survival_max = static_cast<int32_t>(hi);
    e.birth_count = static_cast<int32_t>(birth);
    e.equilibrium = 0;
    persist();
    update();
    break;
  }
  gtk_widget_destroy(dialog);
}

void borders_dialog() {
  LifeEngine &e = app.e;
  pause_life();
  GtkWidget *dialog = popup("Specify Chart Size");
  GtkWidget *content = spaced_content(dialog);
  GtkWidget *width_field = number_entry(content, "Width (columns)", e.cols);
  GtkWidget *height_field = number_entry(content, "Height (rows)", e.rows);
  add_hint(content,
           "Choose 5–512. v2.0 supports at most 100 × 100.\n"
           "Outside cells are removed; Undo restores them.");
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Infinite", kInfiniteResponse);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Apply", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_widget_show_all(dialog);

  bool accepted = false;
  for (;;) {
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    if (response == kInfiniteResponse) {
      // The fields are not read: the dense window keeps its size.
      if (side_ok(e.cols) && side_ok(e.rows) && e.birth_count != 0 &&
          life_borders(&e, 0, e.cols, e.rows)) {
        accepted = true;
        break;
      }
      error_popup(kInfiniteError);
      continue;
    }
    if (response != GTK_RESPONSE_ACCEPT) break;
    long w = 0, h = 0;
    if (read_count(width_field, &w) && read_count(height_field, &h) && side_ok(w) && side_ok(h) &&
        life_borders(&e, 1, static_cast<int32_t>(w), static_cast<int32_t>(h))) {
      accepted = true;
      break;
    }
    error_popup(kSizeError);
  }
  if (accepted) {
    persist();
    update();
    position_board(true, false);
  }
  gtk_widget_destroy(dialog);
  update();
}
