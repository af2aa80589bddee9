// Themes: one application style sheet filled from the active row of the palette.
#include "theme.h"

#include <algorithm>

#include "app.h"
#include "persist.h"
#include "view.h"

char *theme_style_sheet(int theme) {
  const char *const *c = palette[std::clamp(theme, 0, kThemeCount - 1)].colors;
  g_autofree char *widgets = g_strdup_printf(
      "window,dialog{background:%s;color:%s;font-family:Sans;font-size:12px;} "
      ".sidebar,.transport{background:%s;} "
      ".brand{color:%s;font-size:14px;font-weight:bold;} "
      ".title{font-size:23px;font-weight:600;} "
      ".muted,.caption{color:%s;font-size:11px;} "
      "button{background:%s;color:%s;border:1px solid %s;border-radius:8px;padding:9px 12px;"
      "box-shadow:none;} "
      "button:hover{opacity:.85;} button:disabled{opacity:.35;} "
      ".pan{background:transparent;color:%s;border:1px solid %s;} "
      ".pan:checked,button.play{background:%s;color:%s;} "
      "entry,spinbutton,combobox,list, row{background:%s;color:%s;} "
      "entry:focus{border-color:%s;} "
      ".rules{padding:12px;border-radius:12px;} "
      "checkbutton,radiobutton{color:%s;} "
      "tooltip{background:%s;color:%s;} "
      ".tour-target{outline:3px solid %s;outline-offset:2px;}",
      c[0], c[3], c[1], c[2], c[4], c[1], c[3], c[4], c[2], c[2], c[2], c[0], c[0], c[3], c[2],
      c[3], c[1], c[3], c[2]);
  g_autofree char *menus = g_strdup_printf(
      " menu,menuitem,popover,.popup{background-color:%s;background-image:none;color:%s;} "
      "menu label,menuitem label,popover label{color:%s;} "
      "menuitem:hover,menuitem:selected{background-color:%s;color:%s;} "
      "menuitem:hover label,menuitem:selected label{color:%s;}",
      c[1], c[3], c[3], c[2], c[0], c[0]);
  return g_strconcat(widgets, menus, nullptr);
}

void apply_theme() {
  g_autofree char *sheet = theme_style_sheet(app.theme);
  if (app.css) gtk_css_provider_load_from_data(app.css, sheet, -1, nullptr);
  if (app.canvas) gtk_widget_queue_draw(app.canvas);
}

void theme_changed(GtkComboBox *combo, gpointer) {
  const int active = gtk_combo_box_get_active(combo);
  if (active < 0 || active >= kThemeCount) return;  // no entry chosen
  app.theme = active;
  apply_theme();
  save_preferences();
  if (app.graph) gtk_widget_queue_draw(app.graph);
}
