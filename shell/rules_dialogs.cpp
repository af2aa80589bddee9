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
static constexpr char kRuleError[] = "Enter a rule such as B3/S23.";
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

// The dialog's fields, and which side the user edited last: the one Apply reads.
struct RuleFields {
  GtkWidget *min, *max, *birth, *notation;
  bool notation_last = false;
  bool syncing = false;  // a field is being written to follow the other side, not by the user
};

// The three counts follow a rule: its counts when it has them, else insensitive.
static void follow_rule(RuleFields *f, const LifeRule &rule) {
  int32_t lo = 0, hi = 0, birth = 0;
  const bool classic = life_rule_as_classic(rule, &lo, &hi, &birth);
  f->syncing = true;
  if (classic) {
    set_number(f->min, lo);
    set_number(f->max, hi);
    set_number(f->birth, birth);
  }
  for (GtkWidget *field : {f->min, f->max, f->birth})
    gtk_widget_set_sensitive(field, classic);
  f->syncing = false;
}

static bool read_notation(GtkWidget *field, LifeRule *rule) {
  g_autofree char *text = g_strstrip(g_strdup(gtk_entry_get_text(GTK_ENTRY(field))));
  return life_parse_rule(text, rule);
}

static void notation_changed(GtkEditable *, gpointer data) {
  auto *f = static_cast<RuleFields *>(data);
  if (f->syncing) return;
  f->notation_last = true;
  LifeRule rule;
  if (read_notation(f->notation, &rule)) follow_rule(f, rule);
}

// Valid counts: 0 ≤ min ≤ max ≤ 8 and a birth count of 0 to 8.
static bool read_counts(const RuleFields &f, long *lo, long *hi, long *birth) {
  return read_count(f.min, lo) && read_count(f.max, hi) && read_count(f.birth, birth) && *lo >= 0 &&
         *hi <= kMaxNeighbours && *birth >= 0 && *birth <= kMaxNeighbours && *hi >= *lo;
}

static void count_changed(GtkEditable *, gpointer data) {
  auto *f = static_cast<RuleFields *>(data);
  if (f->syncing) return;
  f->notation_last = false;
  long lo = 0, hi = 0, birth = 0;
  if (!read_counts(*f, &lo, &hi, &birth)) return;
  f->syncing = true;
  const LifeRule rule = life_rule_classic(int32_t(lo), int32_t(hi), int32_t(birth));
  gtk_entry_set_text(GTK_ENTRY(f->notation), life_rule_notation(rule).c_str());
  f->syncing = false;
}

void rules_dialog() {
  LifeEngine &e = app.e;
  pause_life();
  GtkWidget *dialog = popup("Edit Rules");
  GtkWidget *content = spaced_content(dialog);
  const LifeRule current = life_rule(&e);
  RuleFields f;
  f.min = entry(content, "Survival minimum", "");
  f.max = entry(content, "Survival maximum", "");
  f.birth = entry(content, "Birth count", "");
  f.notation = entry(content, "Rule", life_rule_notation(current).c_str());
  follow_rule(&f, current);
  f.notation_last = !gtk_widget_get_sensitive(f.min);
  for (GtkWidget *field : {f.min, f.max, f.birth})
    g_signal_connect(field, "changed", G_CALLBACK(count_changed), &f);
  g_signal_connect(f.notation, "changed", G_CALLBACK(notation_changed), &f);
  add_hint(content, "Neighbor counts 0–8. Birth at zero requires a finite canvas.");
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Reset to Classic Conway", kResetClassicResponse);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Apply", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_widget_show_all(dialog);

  for (;;) {
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    if (response == kResetClassicResponse) {
      f.syncing = true;
      gtk_entry_set_text(GTK_ENTRY(f.notation), life_rule_notation(LifeRule{}).c_str());
      f.syncing = false;
      follow_rule(&f, LifeRule{});
      f.notation_last = false;
      continue;
    }
    if (response != GTK_RESPONSE_ACCEPT) break;
    LifeRule rule;
    if (f.notation_last) {
      if (!read_notation(f.notation, &rule)) {
        error_popup(kRuleError);
        continue;
      }
    } else {
      long lo = 0, hi = 0, birth = 0;
      if (!read_counts(f, &lo, &hi, &birth)) {
        error_popup(kRulesError);
        continue;
      }
      rule = life_rule_classic(int32_t(lo), int32_t(hi), int32_t(birth));
    }
    if (life_rule_births_at_zero(rule) && !e.borders) {
      error_popup(kRulesError);
      continue;
    }
    life_checkpoint(&e);
    life_set_rule(&e, rule);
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
      if (side_ok(e.cols) && side_ok(e.rows) && !life_rule_births_at_zero(life_rule(&e)) &&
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
