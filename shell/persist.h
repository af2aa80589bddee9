// The recovery save that follows every change of the canvas, the stored preferences, the
// storage steps of start-up and saving into the library. Every file the program writes about
// the current canvas goes through persist or write_named.
#pragma once

#include "local_storage.h"

// Writes the recovery and session files; a failed write is reported on the status line. The
// session file is written only when its content changed. Inside a PlaybackTickScope the
// recovery copy may lag the screen by up to a second and is written on the writer thread from
// a copy of the canvas; everywhere else it is exactly current when persist returns.
void persist();

// Marks the playback tick in progress for persist.
class PlaybackTickScope {
 public:
  PlaybackTickScope();
  ~PlaybackTickScope();
  PlaybackTickScope(const PlaybackTickScope &) = delete;
  PlaybackTickScope &operator=(const PlaybackTickScope &) = delete;
};

// What the recovery saves of playback have cost, in microseconds of the monotonic clock: read
// and reset by the window benchmark.
struct RecoveryCosts {
  uint64_t background_saves = 0;
  gint64 longest_write_us = 0;  // one save on the writer thread
  gint64 longest_lag_us = 0;    // the file on disk behind the screen
};
extern RecoveryCosts recovery_costs;
// Writes "preferences.json" from app.theme and app.tour_seen; write errors are ignored.
void save_preferences();

// The storage steps of start-up on these folders, after the default canvas is drawn: the data
// directory made, the recovery file read (unless app.smoke_test), the library folder made,
// the preferences read, the baseline taken and the session read. Never fails: every missing
// or refused file leaves the defaults.
void storage_start(const StorageFolders &folders);

// True when the current canvas differs from the baseline app.saved_json.
bool dirty();

// Saves the current canvas as `name` into the library file at path. The name is taken first
// and stays even when the write fails. On failure shows the message in error_popup and returns
// false; on success attaches the canvas to path, makes it the baseline, persists and refreshes.
bool write_named(const char *path, const char *name);
