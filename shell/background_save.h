// The recovery copy written off the main thread: an immutable copy of the
// canvas document's content goes to one writer thread, which writes the recovery file (and the
// session file when its content changed) exactly as a save on the main thread would.
#pragma once

#include <glib.h>

#include <functional>
#include <memory>
#include <string>

#include "engine.h"

// A new engine record holding what the canvas document is made of (geometry, rule, speed,
// name, generation, population history, live and generation-zero cells) in buffers of its own,
// so that no later change of the source reaches it; no history, no selection. Owned by the
// caller, for a writer thread. The copy of a held plane counts in the canvas's one memory
// budget until that thread drops it: when taking it would pass the budget, the canvas's
// memoised results go first, then its oldest undo steps, and the status line says so. The copy
// is made all the same.
std::unique_ptr<LifeEngine> document_copy(LifeEngine &engine);
// Bytes of the copies document_copy made that a writer still holds.
uint64_t writer_copy_bytes();

// The session file's content: the baseline and the library file of the current canvas.
struct SessionContent {
  std::string path;  // the session file
  std::string saved;
  std::string file;
  bool operator==(const SessionContent &) const = default;
};

// One recovery save for the writer thread. Filled on the main thread; the writer only reads the
// inputs and fills the results.
struct BackgroundSave {
  std::unique_ptr<LifeEngine> document;  // null: the recovery file is current already
  bool has_document = false;             // whether document was given (the writer drops it)
  std::string recovery_path;
  std::unique_ptr<SessionContent> session;  // null: the session file is left as it is
  gint64 stale_from = 0;  // monotonic time since which the file on disk lags the screen
  // Results.
  bool written = false;
  std::string message;  // the failure, when not written
  bool session_written = false;
  gint64 write_us = 0;  // time the writer thread took
};

// Called on the main thread with each finished save, in the order they were started.
using SaveFinished = std::function<void(BackgroundSave &)>;

// Starts the save on the writer thread. Only when none is running (background_save_busy).
void background_save_start(std::unique_ptr<BackgroundSave> save, SaveFinished finished);
// True while a started save has not been finished on the main thread.
bool background_save_busy();
// Finishes a save whose writing is done (calling its SaveFinished); true when none is left.
// Never blocks.
bool background_save_poll();
// Waits for the running save, if any, and finishes it.
void background_save_wait();
