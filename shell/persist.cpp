// The recovery and session files, the preferences, the storage start-up and library saves.
#include "persist.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "advance.h"
#include "app.h"
#include "background_save.h"
#include "canvas_dialogs.h"
#include "canvas_store.h"
#include "file_job.h"
#include "names.h"
#include "picture_dialogs.h"
#include "playback.h"
#include "storage_error.h"
#include "window.h"

// Where the session file lives; set by storage_start. Before that nothing is written.
static OwnedString session_path;

RecoveryCosts recovery_costs;

namespace {

// What the canvas document is made of, by the stamps of the buffers that hold it: equal keys
// mean equal documents. (Unequal keys may still mean equal documents; that costs one write.)
struct ContentKey {
  StoreStamp cells, zero_cells;  // a held plane by identity, which keeps its control block
  uint64_t generation = 0, history_version = 0;
  int32_t history_count = 0, cols = 0, rows = 0, borders = 0, wrap = 0;
  int32_t survival_min = 0, survival_max = 0, birth_count = 0;
  LifeRule rule;  // in notation when the three counts cannot say it
  double speed = 0;
  std::string name;
  std::shared_ptr<const PatternNotes> notes;  // never changed in place
  bool operator==(const ContentKey &) const = default;
};

ContentKey content_key(const LifeEngine &e) {
  ContentKey key;
  key.cells = store_stamp(store_cells(&e));
  key.zero_cells = store_stamp(store_zero_cells(&e));
  key.generation = e.generation;
  key.history_version = e.population_history.version();
  key.history_count = e.history_count;
  key.cols = e.cols;
  key.rows = e.rows;
  key.borders = e.borders;
  key.wrap = e.wrap;
  key.survival_min = e.survival_min;
  key.survival_max = e.survival_max;
  key.birth_count = e.birth_count;
  key.rule = e.rule;
  key.speed = e.speed;
  key.name = e.name;
  key.notes = e.notes;
  return key;
}

// The session as last handed to the writer: the baseline by identity (it is replaced, never
// edited) and the library file.
struct SessionKey {
  const char *saved = nullptr;
  uint64_t baseline_version = 0;
  std::string file;
  bool operator==(const SessionKey &) const = default;
};

uint64_t baseline_version = 0;  // counts the baselines set through set_baseline

SessionKey session_key() {
  return {app.persistence.saved_json.get(), baseline_version,
          app.persistence.canvas_file ? app.persistence.canvas_file.get() : ""};
}

struct Recovery {
  std::optional<ContentKey> handed;  // the canvas of the newest save handed to the writer
  std::optional<SessionKey> session_handed;
  std::unique_ptr<BackgroundSave> pending;  // waits while another save is being written
  // The pending save is to copy the canvas as it is when it starts: copying a held plane costs
  // its nodes, which is not worth paying for every tick that a write outlasts.
  bool copy_when_started = false;
  std::string failure;     // message of the latest failed write, "" after success
  gint64 stale_since = 0;  // first moment the file on disk lagged the screen, 0 while current
  // The status message that describes one state of the canvas, and that state.
  std::optional<ContentKey> message_state;
};
Recovery recovery;

std::unique_ptr<SessionContent> session_now() {
  auto session = std::make_unique<SessionContent>();
  session->path = session_path.get();
  session->saved = app.persistence.saved_json ? app.persistence.saved_json.get() : "";
  session->file = app.persistence.canvas_file ? app.persistence.canvas_file.get() : "";
  return session;
}

void show_failure() {
  std::string reason = recovery.failure;
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' '))
    reason.pop_back();
  g_autofree char *text = g_strdup_printf(kMessageRecoveryFailedFormat, reason.c_str());
  set_status_alert(text);
}

void saved(BackgroundSave &save);

void start(std::unique_ptr<BackgroundSave> save) {
  background_save_start(std::move(save), saved);
}

// Each finished save, on the main thread: its result shown, and the newest waiting save begun.
void saved(BackgroundSave &save) {
  ++recovery_costs.background_saves;
  recovery_costs.longest_write_us = std::max(recovery_costs.longest_write_us, save.write_us);
  if (save.written) {
    if (save.stale_from) {
      recovery_costs.longest_lag_us =
          std::max(recovery_costs.longest_lag_us, g_get_monotonic_time() - save.stale_from);
    }
    // A save of the session alone says nothing of the recovery file.
    if (save.has_document && !recovery.failure.empty()) {
      recovery.failure.clear();
      set_status_alert(nullptr);
    }
  } else {
    recovery.failure = save.message;
    show_failure();
  }
  // A session that was not written goes with the next save again, the waiting one if there is
  // one: that save was made while this session counted as handed over, so it carries none, and
  // its success would otherwise end the failure with the session file still behind.
  if (save.session && !save.session_written) {
    recovery.session_handed.reset();
    if (recovery.pending && !recovery.pending->session) {
      recovery.pending->session = session_now();
      recovery.session_handed = session_key();
    }
  }
  if (!recovery.pending) return;
  if (recovery.copy_when_started) {
    recovery.pending->document = document_copy(app.e);
    recovery.handed = content_key(app.e);
    recovery.copy_when_started = false;
  }
  start(std::move(recovery.pending));
}

}  // namespace

void set_baseline(char *text) {
  app.persistence.saved_json.reset(text);
  ++baseline_version;
}

void set_status_until_change(const char *text) {
  set_status(text);
  recovery.message_state = content_key(app.e);
}

CanvasMoment canvas_moment() {
  return {std::make_shared<const ContentKey>(content_key(app.e))};
}

void set_status_until_change(const char *text, const CanvasMoment &moment) {
  set_status(text);
  recovery.message_state = *static_cast<const ContentKey *>(moment.state.get());
}

void persist() {
  if (!app.persistence.recovery_path) {
    // No recovery file (yet or any more): nothing new is written, and nothing old lands later.
    recovery.pending.reset();
    recovery.copy_when_started = false;
    background_save_wait();
    return;
  }
  ContentKey key = content_key(app.e);
  if (recovery.message_state && *recovery.message_state != key) {
    recovery.message_state.reset();
    set_status("");
  }
  const SessionKey session = session_key();
  const bool session_changed = session_path && recovery.session_handed != session;
  if (recovery.handed == key && !session_changed && recovery.failure.empty()) return;

  auto save = std::make_unique<BackgroundSave>();
  const bool document_due = recovery.handed != key || !recovery.failure.empty();
  const bool copy_later =
      document_due && background_save_busy() && store_detach_is_deep(store_cells(&app.e));
  if (document_due && !copy_later) save->document = document_copy(app.e);
  save->recovery_path = app.persistence.recovery_path.get();
  if (session_changed) save->session = session_now();
  const gint64 now = g_get_monotonic_time();
  if (!recovery.stale_since) recovery.stale_since = now;
  save->stale_from = recovery.stale_since;
  recovery.stale_since = 0;
  recovery.handed = std::move(key);
  if (session_changed) recovery.session_handed = session;
  if (background_save_busy()) {
    // Only the newest canvas is worth writing next; an older waiting one is dropped, but its
    // session goes with the newer one.
    if (recovery.pending && recovery.pending->session && !save->session) {
      save->session = std::move(recovery.pending->session);
    }
    if (recovery.pending && recovery.pending->document && !save->document && !copy_later) {
      save->document = std::move(recovery.pending->document);
    }
    recovery.copy_when_started = copy_later || (recovery.copy_when_started && !save->document);
    save->stale_from = recovery.pending ? recovery.pending->stale_from : save->stale_from;
    recovery.pending = std::move(save);
  } else {
    recovery.copy_when_started = false;
    start(std::move(save));
  }
}

void recovery_flush() {
  file_job_wait();
  persist();
  while (background_save_busy())
    background_save_wait();
}

bool recovery_failing() {
  return !recovery.failure.empty();
}

void save_preferences() {
  if (!app.persistence.library_dir) return;
  g_autofree char *path =
      g_build_filename(app.persistence.library_dir.get(), kPreferencesFileName, nullptr);
  g_autofree char *plain = preferences_text(app.view.theme, app.persistence.tour_seen != 0,
                                            app.view.auto_fit != 0, app.playback.step_base);
  g_autofree char *text = picture_preferences_text(plain);
  write_file_durably(path, text, strlen(text), nullptr, nullptr);
}

static OwnedString damaged_name;
static bool damaged_stays = false;  // refused, and could not be moved aside
static std::string damaged_folder;
static void parse_baseline_in_background();

// Reads the recovery file into app.e; false when a file was there but refused.
static bool read_recovery() {
  g_autofree char *text = nullptr;
  gsize length = 0;
  g_autoptr(GError) error = nullptr;
  if (!read_text_file(app.persistence.recovery_path.get(), kMaxDocumentBytes, &text, &length,
                      &error)) {
    return g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
  }
  return life_load_json(&app.e, text, nullptr);
}

void storage_start(const StorageFolders &folders, bool writer) {
  // What was known of the files on other folders no longer holds.
  recovery.pending.reset();
  background_save_wait();
  recovery = Recovery{};
  set_status_alert(nullptr);
  ensure_folder(folders.data_dir.c_str());
  if (writer) remove_stale_temporaries(folders.data_dir.c_str());
  app.persistence.recovery_path.reset(
      g_build_filename(folders.data_dir.c_str(), kRecoveryFileName, nullptr));
  session_path.reset(g_build_filename(folders.data_dir.c_str(), kSessionFileName, nullptr));
  // A refused recovery file is moved aside, so that the first save does not write over it.
  bool damaged = false;
  damaged_name.reset();
  damaged_stays = false;
  damaged_folder = folders.data_dir;
  if (!app.smoke_test && !read_recovery()) {
    damaged = true;
    if (writer) damaged_name.reset(keep_damaged_recovery(folders.data_dir.c_str()));
    // Where it could not be moved (a read-only folder), the user is told where it stays.
    damaged_stays = writer && !damaged_name &&
                    g_file_test(app.persistence.recovery_path.get(), G_FILE_TEST_EXISTS);
  }

  ensure_folder(folders.library_dir.c_str());
  if (writer) remove_stale_temporaries(folders.library_dir.c_str());
  app.persistence.library_dir.reset(g_strdup(folders.library_dir.c_str()));
  g_autofree char *preferences =
      g_build_filename(folders.library_dir.c_str(), kPreferencesFileName, nullptr);
  read_preferences(preferences, &app.view.theme, &app.persistence.tour_seen, &app.view.auto_fit,
                   &app.playback.step_base);
  app.playback.step_base = std::clamp(app.playback.step_base, kMinStepBase, kMaxStepBase);
  picture_preferences_read(preferences);

  // The baseline is the current canvas unless the session names one; the session is read
  // first only to spare building a document that its "saved" member would replace at once.
  // The session of a refused canvas describes that canvas, not the new one: its library file
  // must not be attached, or saving would write the new canvas over it.
  SessionContents session;
  const bool have_session = !damaged && read_session(session_path.get(), &session);
  switch (session.saved_state) {
    case SessionContents::Saved::kText:
      set_baseline(g_strdup(session.saved.c_str()));
      parse_baseline_in_background();
      break;
    case SessionContents::Saved::kNotText:
      set_baseline(nullptr);  // no baseline: changed until the next explicit save
      break;
    case SessionContents::Saved::kAbsent:
      set_baseline_of_canvas();
      break;
  }
  if (have_session && !session.file.empty()) {
    app.persistence.canvas_file.reset(g_strdup(session.file.c_str()));
  }
  if (!writer || damaged_stays) {
    // With no paths, persist writes nothing. A refused recovery file that could not be moved
    // aside stays where the recovery copy goes, and the user was told so: writing over it would
    // lose it, so this run keeps no copy on disk, and says so until the window closes.
    app.persistence.recovery_path.reset();
    session_path.reset();
  }
  if (damaged_stays) {
    recovery.failure = kReasonDamagedStays;
    show_failure();
  }
}

const char *damaged_recovery_name() {
  return damaged_name.get();
}

void announce_damaged_recovery() {
  if ((!damaged_name && !damaged_stays) || !app.widgets.main_window) return;
  g_autofree char *recovery = g_build_filename(damaged_folder.c_str(), kRecoveryFileName, nullptr);
  GtkWidget *dialog = gtk_message_dialog_new(
      GTK_WINDOW(app.widgets.main_window),
      GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_WARNING,
      GTK_BUTTONS_CLOSE, damaged_name ? kMessageDamagedRecoveryFormat : kMessageDamagedStaysFormat,
      damaged_name ? damaged_name.get() : recovery);
  // Answered whenever the user likes; start-up goes on meanwhile.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  end_buttons(dialog);
  gtk_widget_show(dialog);
}

// The baseline's content, so that the test needs neither its text parsed again nor the
// canvas's document built: taken from the canvas when it became the baseline, else from the
// text when first needed. Empty when the text is not one the writer wrote (compared as trees).
struct BaselineContent {
  const char *text = nullptr;
  uint64_t version = 0;
  std::optional<DocumentContent> content;
};
static BaselineContent baseline_content;

// The content of the baseline that start-up read from the session, worked out on a thread of
// its own from a copy of the text: parsing the largest document takes about a second, which
// the first test would otherwise spend on the main thread.
struct ParsedBaseline {
  std::optional<DocumentContent> content;
  std::atomic<bool> done{false};
};

struct BaselineParse {
  const char *text = nullptr;
  uint64_t version = 0;
  std::shared_ptr<ParsedBaseline> result;  // the thread's until done
  std::thread thread;
  // A parse whose baseline was replaced is left to end on its own; one still wanted at the
  // end of the process is waited for.
  ~BaselineParse() {
    if (thread.joinable()) thread.join();
  }
  void forget() {
    if (thread.joinable()) thread.detach();
    text = nullptr;
    result.reset();
  }
  bool serves_baseline() const {
    return result && text == app.persistence.saved_json.get() && version == baseline_version;
  }
};
static BaselineParse baseline_parse;

static void parse_baseline_in_background() {
  baseline_parse.forget();
  if (!app.persistence.saved_json) return;
  baseline_parse.text = app.persistence.saved_json.get();
  baseline_parse.version = baseline_version;
  baseline_parse.result = std::make_shared<ParsedBaseline>();
  baseline_parse.thread = std::thread(
      [text = std::string(app.persistence.saved_json.get()), result = baseline_parse.result] {
        result->content = life_document_content_of(text.c_str());
        result->done.store(true, std::memory_order_release);
        // The window's title shows whether the canvas changed once that is known.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer) -> gboolean {
              update();
              return G_SOURCE_REMOVE;
            },
            nullptr, nullptr);
      });
}

// The content of the current baseline text, from the parse started for it or parsed now.
static std::optional<DocumentContent> content_of_baseline() {
  if (baseline_parse.serves_baseline()) {
    baseline_parse.thread.join();
    std::optional<DocumentContent> content = std::move(baseline_parse.result->content);
    baseline_parse.forget();
    return content;
  }
  baseline_parse.forget();
  return life_document_content_of(app.persistence.saved_json.get());
}

void set_baseline_of_canvas() {
  set_baseline(life_json(&app.e));
  baseline_content = {app.persistence.saved_json.get(), baseline_version,
                      life_document_content(&app.e)};
}

void set_baseline_of_save(char *text, DocumentContent content) {
  set_baseline(text);
  baseline_content = {app.persistence.saved_json.get(), baseline_version, std::move(content)};
}

// The latest answer of the unsaved-changes test and what it was given: the status refresh asks
// after every change, and the content of a canvas beyond the point lists costs its macrocell
// text.
struct DirtyAnswer {
  std::optional<ContentKey> canvas;
  const char *baseline = nullptr;
  uint64_t version = 0;
  bool dirty = false;
};
static DirtyAnswer dirty_answer;

static bool compare_with_baseline();

bool dirty() {
  ContentKey key = content_key(app.e);
  if (dirty_answer.canvas != key || dirty_answer.baseline != app.persistence.saved_json.get() ||
      dirty_answer.version != baseline_version) {
    dirty_answer = {std::move(key), app.persistence.saved_json.get(), baseline_version,
                    compare_with_baseline()};
  }
  return dirty_answer.dirty;
}

static bool compare_with_baseline() {
  if (!app.persistence.saved_json) return true;
  if (baseline_content.text != app.persistence.saved_json.get() ||
      baseline_content.version != baseline_version) {
    baseline_content = {app.persistence.saved_json.get(), baseline_version, content_of_baseline()};
  }
  // A name the writer would have to mend compares only as the text it becomes.
  if (baseline_content.content && g_utf8_validate(app.e.name, -1, nullptr)) {
    return !life_document_content(&app.e).same_as(*baseline_content.content);
  }
  g_autofree char *current = life_json(&app.e);
  return documents_differ(current, app.persistence.saved_json.get());
}

std::optional<bool> dirty_now() {
  if (baseline_parse.serves_baseline() &&
      !baseline_parse.result->done.load(std::memory_order_acquire)) {
    return std::nullopt;
  }
  return dirty();
}

BusyCursor::BusyCursor() {
  GdkDisplay *display = gdk_display_get_default();
  if (!display) return;
  g_autoptr(GdkCursor) cursor = gdk_cursor_new_from_name(display, "wait");
  GList *toplevels = gtk_window_list_toplevels();
  for (GList *item = toplevels; item; item = item->next) {
    GdkWindow *window = gtk_widget_get_window(GTK_WIDGET(item->data));
    if (!window || !gtk_widget_get_mapped(GTK_WIDGET(item->data))) continue;
    gdk_window_set_cursor(window, cursor);
    windows_ = g_list_prepend(windows_, g_object_ref(window));
  }
  g_list_free(toplevels);
  gdk_display_flush(display);  // shown before the work starts, not after it
}

BusyCursor::~BusyCursor() {
  for (GList *item = windows_; item; item = item->next)
    gdk_window_set_cursor(GDK_WINDOW(item->data), nullptr);
  g_list_free_full(windows_, g_object_unref);
}

namespace {

// A library save between the main thread, which fills in the inputs and reads the results once
// the file job has joined its worker, and the worker, which fills in the results.
struct NamedSave {
  std::unique_ptr<LifeEngine> document;
  std::string path;
  // Results.
  char *text = nullptr;  // the document written (g_free)
  std::optional<DocumentContent> content;
  GError *error = nullptr;

  NamedSave() = default;
  NamedSave(const NamedSave &) = delete;
  NamedSave &operator=(const NamedSave &) = delete;
  ~NamedSave() {
    g_free(text);
    g_clear_error(&error);
  }
};

void write_document(NamedSave *save) {
  gsize length = 0;
  save->text = life_document_text(save->document.get(), &length, &save->error);
  if (save->text && !write_file_durably(save->path.c_str(), save->text, length,
                                        kMessageRenameFailed, &save->error)) {
    g_clear_pointer(&save->text, g_free);
  }
  if (save->text) save->content = life_document_content(save->document.get());
  save->document.reset();
}

}  // namespace

void write_named_start(const char *path, const char *name, std::function<void(bool)> done) {
  file_job_wait();  // an earlier save completes as the canvas stood before this one
  copy_name(app.e.name, name);
  auto save = std::make_shared<NamedSave>();
  save->document = document_copy(app.e);
  save->path = path;
  file_job_start([save] { write_document(save.get()); },
                 [save, done = std::move(done)] {
                   const bool written = save->text != nullptr;
                   if (written) {
                     app.persistence.canvas_file.reset(g_strdup(save->path.c_str()));
                     set_baseline_of_save(std::exchange(save->text, nullptr),
                                          std::move(*save->content));
                     persist();
                     update();
                     remember_recent(save->path.c_str(), PatternFormat::kDocument);
                   } else {
                     error_popup(save->error->message);
                   }
                   if (done) done(written);
                 });
}

bool write_named(const char *path, const char *name) {
  bool written = false;
  write_named_start(path, name, [&written](bool ok) { written = ok; });
  file_job_wait_drawn();
  return written;
}
