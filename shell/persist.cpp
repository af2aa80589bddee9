// The recovery and session files, the preferences, the storage start-up and library saves.
#include "persist.h"

#include <algorithm>
#include <memory>
#include <string>

#include "app.h"
#include "background_save.h"
#include "names.h"
#include "playback.h"
#include "window.h"

// Where the session file lives; set by storage_start. Before that nothing is written.
static OwnedString session_path;

RecoveryCosts recovery_costs;

namespace {

// Playback saves at most this often, and never while the previous one is being written; with
// writes well under this the file on disk stays within a second of the screen.
constexpr gint64 kPlaybackSaveInterval = 400'000;

bool in_tick = false;
std::string recovery_failure;  // message of the latest failed recovery write, "" after a success
// The session file's content as last written successfully; nothing is known at first.
std::unique_ptr<SessionContent> written_session;
gint64 stale_since = 0;  // first moment the recovery file lagged the screen, 0 while current
gint64 last_background_save = 0;

bool session_unchanged() {
  if (!written_session || !session_path) return false;
  const char *saved = app.saved_json ? app.saved_json.get() : "";
  const char *file = app.canvas_file ? app.canvas_file.get() : "";
  return written_session->path == session_path.get() && written_session->saved == saved &&
         written_session->file == file;
}

std::unique_ptr<SessionContent> session_now() {
  auto session = std::make_unique<SessionContent>();
  session->path = session_path ? session_path.get() : "";
  session->saved = app.saved_json ? app.saved_json.get() : "";
  session->file = app.canvas_file ? app.canvas_file.get() : "";
  return session;
}

void note_current(gint64 stale_from) {
  if (stale_from) {
    recovery_costs.longest_lag_us =
        std::max(recovery_costs.longest_lag_us, g_get_monotonic_time() - stale_from);
  }
}

void background_saved(BackgroundSave &save) {
  ++recovery_costs.background_saves;
  recovery_costs.longest_write_us = std::max(recovery_costs.longest_write_us, save.write_us);
  if (!save.written) {
    recovery_failure = save.message;
    set_status(recovery_failure.c_str());
    return;
  }
  note_current(save.stale_from);
  recovery_failure.clear();
  if (save.session_written) written_session = std::move(save.session);
}

// The recovery save of a playback tick: at most one on the writer thread at a time, started
// from a copy of the canvas, so that the tick is not held up by the file.
void persist_during_playback() {
  const gint64 now = g_get_monotonic_time();
  if (!stale_since) stale_since = now;
  const bool idle = background_save_poll();
  // The tick has just put its own message up; a failing recovery copy stays visible, as it
  // would when each tick wrote the file itself.
  if (!recovery_failure.empty()) set_status(recovery_failure.c_str());
  if (!idle || now - last_background_save < kPlaybackSaveInterval) return;
  auto save = std::make_unique<BackgroundSave>();
  save->document = document_copy(app.e);
  save->recovery_path = app.recovery_path.get();
  if (session_path && !session_unchanged()) save->session = session_now();
  save->stale_from = stale_since;
  stale_since = 0;
  last_background_save = now;
  background_save_start(std::move(save), background_saved);
}

}  // namespace

PlaybackTickScope::PlaybackTickScope() {
  in_tick = true;
}
PlaybackTickScope::~PlaybackTickScope() {
  in_tick = false;
}

void persist() {
  if (in_tick && app.recovery_path) {
    persist_during_playback();
    return;
  }
  // A save still being written would land after this one and put an older canvas back; with no
  // recovery file (yet or any more) it is still finished here.
  background_save_wait();
  if (!app.recovery_path) return;
  g_autoptr(GError) error = nullptr;
  if (!life_write(&app.e, app.recovery_path.get(), &error)) {
    recovery_failure = error->message;
    set_status(error->message);
    return;
  }
  recovery_failure.clear();
  note_current(stale_since);
  stale_since = 0;
  if (!session_path || session_unchanged()) return;
  std::unique_ptr<SessionContent> session = session_now();
  g_autofree char *text = session_text(session->saved.c_str(), session->file.c_str());
  if (g_file_set_contents(session->path.c_str(), text, -1, nullptr)) {
    written_session = std::move(session);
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
