// The local folders and files: where the data directory and the library folder are, library
// file names, whole-file reads with a size bound, the session and preferences formats and the
// unsaved-changes comparison. No GTK: tests call these with temporary folders.
#pragma once

#include <glib.h>
#include <json-glib/json-glib.h>

#include <string>

#include "document.h"

inline constexpr char kDataDirName[] = "quorvane";
inline constexpr char kLibraryDirName[] = "Tessaloom Canvases";
inline constexpr char kLibraryEnv[] = "LIFE_DATA_DIR";
inline constexpr char kRecoveryFileName[] = "canvas.life.json";
inline constexpr char kSessionFileName[] = "session.json";
inline constexpr char kPreferencesFileName[] = "preferences.json";
inline constexpr char kCanvasSuffix[] = ".life.json";
inline constexpr char kPatternSuffix[] = ".pattern.json";
inline constexpr int kFolderMode = 0700;
inline constexpr gsize kMaxFileNameBytes = 255;  // one path component on Linux file systems
// The session carries a whole document as an escaped string, which at worst doubles its size.
inline constexpr gsize kMaxSessionBytes = 2 * kMaxDocumentBytes + 4096;
inline constexpr gsize kMaxPreferencesBytes = 4096;

inline constexpr char kMessageNameTooLong[] =
    "That name is too long for a file name. Choose a shorter name.";
inline constexpr char kMessageFileTooLarge[] = "The file is too large.";
inline constexpr char kMessageNotRegularFile[] = "The file is not a regular file.";
inline constexpr char kMessageBadGzip[] = "The file is compressed but damaged.";
inline constexpr char kMessageNulByte[] = "The file contains a NUL byte.";

enum ThemeIndex : int { kThemeDark = 0, kThemeLight = 1, kThemeSepia = 2 };

// The two folders of the program: the data directory (recovery and session files) and the
// library folder (saved canvases, saved patterns, preferences).
struct StorageFolders {
  std::string data_dir;
  std::string library_dir;
};

// The user data directory joined with "quorvane", and LIFE_DATA_DIR (unchanged) or, when it is
// unset or empty, the home directory joined with "Tessaloom Canvases".
StorageFolders default_storage_folders();

// Creates path with its parents and mode 0700 unless it is already a directory. False when it
// is still not a directory afterwards.
bool ensure_folder(const char *path);

// Newly allocated file-name stem (g_free): every Unicode letter or digit, space, '-' and '_'
// kept, every other character (and every byte of invalid UTF-8) replaced by one '_'.
char *safe_name(const char *name);

// Newly allocated library_dir/safe_name(name)+suffix (g_free); null with a message when that
// file name would exceed the file system's 255-byte limit.
char *library_file(const char *library_dir, const char *name, const char *suffix, GError **error);

// Reads the whole regular file at path into a newly allocated NUL-terminated *text (g_free),
// refusing, before reading, a file over max_bytes, and refusing one that holds a NUL byte, so a
// text is never cut short into a different one. A gzip-compressed file is read as its contents,
// which must also stay within max_bytes. On failure *text is null.
bool read_text_file(const char *path, gsize max_bytes, char **text, gsize *length, GError **error);

// Writes length bytes to path through a new file beside it (path + ".tmp." and six characters)
// whose data reaches the disk (fdatasync) before it is renamed over path, so that path holds
// either its old content or the new one, whole, even after a crash. On failure path is
// untouched, the temporary file is gone and the message names the cause ("No space left on
// device."), or is rename_message when the final rename failed. The temporary is locked (flock)
// while it is written, so that remove_stale_temporaries in another process leaves it alone.
bool write_file_durably(const char *path, const char *data, gsize length,
                        const char *rename_message, GError **error);
inline constexpr char kTemporaryInfix[] = ".tmp";
inline constexpr gsize kTemporaryRandomChars = 6;  // what g_mkstemp puts in place of XXXXXX

// Removes the temporary files that writes into folder leave behind when the program is killed
// in the middle of one: "NAME.tmp" and "NAME.tmp.XXXXXX" for the program's own files (the
// recovery, session and preferences files, canvases and patterns), and the "NAME.XXXXXX" of
// the session and preferences files that older versions wrote directly. Nothing else is
// touched, and neither is a temporary that a live writer holds locked (write_file_durably
// locks its own until it is renamed), whichever process writes it.
void remove_stale_temporaries(const char *folder);

inline constexpr char kLockFileName[] = "instance.lock";
// Takes the exclusive advisory lock (flock) of "instance.lock" in folder, making the file when
// it is missing, without waiting. Returns the descriptor that holds the lock until it is closed
// or the process ends; -1 when another process holds it (*held_elsewhere true) or the file
// cannot be opened or locked at all (*held_elsewhere false).
int lock_folder(const char *folder, bool *held_elsewhere);

inline constexpr char kDamagedSuffix[] = ".damaged-";
inline constexpr int kDamagedKept = 5;
// Renames the refused recovery file in data_dir aside as "canvas.life.json.damaged-YYYYMMDD-
// HHMMSS" (a number added when that name is taken) and removes the oldest such copies beyond
// kDamagedKept. Returns the new file name (g_free), or null when the file could not be moved.
char *keep_damaged_recovery(const char *data_dir);

// Parses length bytes of JSON with the document reader's screening (bounded nesting). Fails
// with the parser's message.
bool parse_json_text(JsonParser *parser, const char *text, gsize length, GError **error);

// The compact session object {"saved": saved, "file": file}; null arguments write "".
// Newly allocated (g_free).
char *session_text(const char *saved, const char *file);

// What a session file says. saved_state: absent (member missing), a string (saved holds it),
// or present but not a string. file is the "file" member when it is a non-empty string.
struct SessionContents {
  enum class Saved { kAbsent, kText, kNotText } saved_state = Saved::kAbsent;
  std::string saved;
  std::string file;
};
// Reads a session file; false (contents untouched) when it is missing, unreadable, not JSON or
// not an object.
bool read_session(const char *path, SessionContents *contents);

// {"theme":"%s","tour_seen":%s}, newly allocated (g_free). A theme outside 0..2 writes "Dark".
char *preferences_text(int theme, bool tour_seen);
inline constexpr int kDefaultStepBase = 2;  // what a file without "step_base" means
// The same with "auto_fit":true added after them when auto_fit is set, then "step_base":N when
// step_base is not the default, so that a file of the defaults keeps its two members.
char *preferences_text(int theme, bool tour_seen, bool auto_fit, int step_base = kDefaultStepBase);
// Applies a preferences file: a string "theme" sets *theme ("Light" 1, "Sepia" 2, other 0), a
// boolean "tour_seen" sets *tour_seen, a boolean "auto_fit" *auto_fit, a whole number
// "step_base" *step_base (the caller keeps it to its range); members of other types are ignored.
// False when the file is missing or not a JSON object (nothing changed then).
bool read_preferences(const char *path, int *theme, int *tour_seen, int *auto_fit = nullptr,
                      int *step_base = nullptr);

// True when the current document differs from the baseline: no baseline, either text not a
// JSON object, or the trees differ (member order ignored). A baseline without
// "population_history" (or with null) is compared without it.
bool documents_differ(const char *current, const char *baseline);
