// Themes: one application style sheet filled from the active row of the palette.
#include "theme.h"

#include <algorithm>
#include <string>

#include "app.h"
#include "persist.h"
#include "view.h"

// What the two templates leave to the toolkit's own theme, which would otherwise show its
// light defaults inside a dark window: selections, the file chooser, message dialogs, links,
// check marks, scroll bars, progress bars and scale troughs, disabled controls. Most rules reuse
// the same few colours, so they are named by position: @0 background, @1 surface, @2 accent, @3
// text, @4 muted. Disabled text is the muted colour a fifth of the way to the surface, which keeps
// it at least 3:1 on both background and surface while it still reads as dimmed beside the muted
// labels.
static constexpr char kControlsSheet[] =
    " row:selected,row:selected:hover,row:selected:focus,"
    "treeview.view:selected,treeview.view:selected:focus,"
    "placessidebar row:selected,placessidebar row:selected:hover{"
    "background-color:@2;background-image:none;color:@0;}"
    " row:selected label,row:selected image,placessidebar row:selected label,"
    "placessidebar row:selected image{color:@0;}"
    " row:hover:not(:selected),treeview.view:hover:not(:selected){background-color:@1;}"
    " filechooser{background-color:@0;color:@3;}"
    " filechooser #pathbarbox,filechooser actionbar,filechooser actionbar box{"
    "background-color:@1;background-image:none;color:@3;border-color:@4;}"
    " placessidebar,placessidebar list,placessidebar row{background-color:@1;color:@3;}"
    " placessidebar row label,placessidebar row image{color:@3;}"
    " treeview.view{background-color:@0;color:@3;}"
    " treeview.view header button{background:@1;color:@4;border:none;"
    "border-bottom:1px solid @4;border-radius:0;padding:4px 10px;box-shadow:none;"
    "font-weight:normal;}"
    " treeview.view header button label{color:@4;}"
    " pathbar button{padding:4px 10px;border-radius:6px;}"
    " pathbar button:disabled{background:transparent;border-color:transparent;}"
    " paned separator{background-color:@1;background-image:none;}"
    " messagedialog,messagedialog box,messagedialog .dialog-action-area{"
    "background-color:@0;color:@3;}"
    " messagedialog label{color:@3;}"
    " .dialog-action-area{padding:12px 0 0 0;}"
    " messagedialog .dialog-action-area{padding:0 18px 18px 18px;}"
    " messagedialog .dialog-action-area button{border-radius:8px;border:1px solid @4;"
    "padding:9px 18px;margin:0;}"
    " *:link,*:visited,button:link,button:visited,button:link label,button:visited label{"
    "color:@2;}"
    " button.link{background:transparent;border-color:transparent;}"
    " check,radio{background-color:@0;background-image:none;border:1px solid @4;"
    "color:@0;box-shadow:none;-gtk-icon-shadow:none;}"
    " check:checked,radio:checked,check:indeterminate,radio:indeterminate{"
    "background-color:@2;border-color:@2;color:@0;}"
    " scrollbar{background-color:transparent;border:none;}"
    " scrollbar slider{background-color:@4;border:none;border-radius:4px;min-width:8px;"
    "min-height:8px;}"
    " scrollbar slider:hover,scrollbar slider:active{background-color:@2;}"
    " progressbar trough,scale trough{background-color:@1;background-image:none;"
    "border:1px solid @4;border-radius:4px;min-height:6px;}"
    " progressbar progress,scale highlight{background-color:@2;background-image:none;"
    "border:none;border-radius:4px;min-height:6px;}"
    " button:disabled{opacity:1;background:transparent;color:mix(@4,@1,0.2);"
    "border-color:mix(@4,@1,0.45);}"
    " button:disabled label,checkbutton:disabled,checkbutton:disabled label,"
    "radiobutton:disabled,radiobutton:disabled label,entry:disabled,spinbutton:disabled{"
    "color:mix(@4,@1,0.2);}"
    " check:disabled,radio:disabled{border-color:mix(@4,@1,0.45);opacity:1;}"
    " entry:disabled,spinbutton:disabled{background-color:@1;background-image:none;"
    "border-style:dashed;border-color:mix(@4,@1,0.45);box-shadow:none;}"
    " .sidebar button{padding:5px 12px;}"
    " .sidebar button.seed{padding:2px 10px;}"
    " .sidebar .rules{padding:8px 12px;}"
    " .sidebar button.link{padding:4px 0;}"
    " popover.tour-step{border:1px solid @4;border-radius:12px;box-shadow:none;padding:0;}"
    " .tour-title{font-size:15px;font-weight:bold;color:@3;}"
    " selection,entry selection,label selection{background-color:@2;color:@0;}"
    " headerbar{background-color:@1;background-image:none;color:@3;border-color:@4;"
    "box-shadow:none;}"
    " headerbar .title{color:@3;} headerbar .subtitle{color:@4;}"
    " .keycap{background-color:@1;color:@3;border:1px solid @4;border-radius:4px;"
    "box-shadow:none;padding:2px 7px;min-width:12px;min-height:0;}"
    // The keyboard focus: a solid ring in the accent colour just inside the widget's edge, which
    // stands out at least 3:1 from both the background and the surface in every theme. On a
    // button filled with the accent it is drawn in the background colour, further in, so that
    // the accent lies on both its sides.
    " *:focus{outline-style:solid;outline-width:2px;outline-color:@2;outline-offset:-2px;"
    "-gtk-outline-radius:6px;}"
    " button.play:focus,button.pan:checked:focus{outline-color:@0;outline-offset:-4px;"
    "-gtk-outline-radius:4px;}";

// The template with every "@N" replaced by palette position N of the theme's row.
static std::string fill_positions(const char *sheet, const char *const *c) {
  std::string out;
  for (const char *p = sheet; *p; ++p) {
    if (p[0] == '@' && p[1] >= '0' && p[1] <= '4') {
      out += c[p[1] - '0'];
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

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
  const std::string controls = fill_positions(kControlsSheet, c);
  return g_strconcat(widgets, menus, controls.c_str(), nullptr);
}

void apply_theme() {
  g_autofree char *sheet = theme_style_sheet(app.view.theme);
  if (app.widgets.css) gtk_css_provider_load_from_data(app.widgets.css, sheet, -1, nullptr);
  if (app.widgets.canvas) gtk_widget_queue_draw(app.widgets.canvas);
}

void theme_changed(GtkComboBox *combo, gpointer) {
  const int active = gtk_combo_box_get_active(combo);
  if (active < 0 || active >= kThemeCount) return;  // no entry chosen
  app.view.theme = active;
  apply_theme();
  save_preferences();
  if (app.widgets.graph) gtk_widget_queue_draw(app.widgets.graph);
}
