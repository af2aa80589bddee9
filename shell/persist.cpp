// The recovery and session files, the preferences, the storage start-up and library saves.
#include "persist.h"

#include "app.h"
#include "names.h"
#include "playback.h"
#include "window.h"

// Where the session file lives; set by storage_start. Before that nothing is written.
static OwnedString session_path;

void persist() {
  if (!app.recovery_path) return;
  g_autoptr(GError) error = nullptr;
  if (!write_recovery(&app.e, app.recovery_path.get(), session_path.get(), app.saved_json.get(),
                      app.canvas_file.get(), &error)) {
    set_status(error->message);
  }
}

void save_preferences() {
  if (!app.library_dir) return;
  g_autofree char *path = g_build_filename(app.library_dir.get(), kPreferencesFileName, nullptr);
  g_autofree char *text = preferences_text(app.theme, app.tour_seen != 0);
  g_file_set_contents(path, text, -1, nullptr);
}

void storage_start(const StorageFolders &folders) {
  ensure_folder(folders.data_dir.c_str());
  app.recovery_path.reset(g_build_filename(folders.data_dir.c_str(), kRecoveryFileName, nullptr));
  session_path.reset(g_build_filename(folders.data_dir.c_str(), kSessionFileName, nullptr));
  if (!app.smoke_test) {
    g_autofree char *text = nullptr;
    gsize length = 0;
    if (read_text_file(app.recovery_path.get(), kMaxDocumentBytes, &text, &length, nullptr)) {
      life_load_json(&app.e, text, nullptr);
    }
  }

  ensure_folder(folders.library_dir.c_str());
  app.library_dir.reset(g_strdup(folders.library_dir.c_str()));
  g_autofree char *preferences =
      g_build_filename(folders.library_dir.c_str(), kPreferencesFileName, nullptr);
  read_preferences(preferences, &app.theme, &app.tour_seen);

  // The baseline is the current canvas unless the session names one; the session is read
  // first only to spare building a document that its "saved" member would replace at once.
  SessionContents session;
  const bool have_session = read_session(session_path.get(), &session);
  switch (session.saved_state) {
    case SessionContents::Saved::kText:
      app.saved_json.reset(g_strdup(session.saved.c_str()));
      break;
    case SessionContents::Saved::kNotText:
      app.saved_json.reset();  // no baseline: changed until the next explicit save
      break;
    case SessionContents::Saved::kAbsent:
      app.saved_json.reset(life_json(&app.e));
      break;
  }
  if (have_session && !session.file.empty()) {
    app.canvas_file.reset(g_strdup(session.file.c_str()));
  }
}

bool dirty() {
  g_autofree char *current = life_json(&app.e);
  return documents_differ(current, app.saved_json.get());
}

bool write_named(const char *path, const char *name) {
  copy_name(app.e.name, name);
  g_autoptr(GError) error = nullptr;
  if (!life_write(&app.e, path, &error)) {
    error_popup(error->message);
    return false;
  }
  app.canvas_file.reset(g_strdup(path));
  app.saved_json.reset(life_json(&app.e));
  persist();
  update();
  return true;
}
