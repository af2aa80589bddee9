// The canvas library dialogs: Save Canvas, Load Canvas, Import, Export and the unsaved-changes
// prompt. The path-handling halves of Import and Export take a path, so that they run without
// a file chooser.
#pragma once

#include <glib.h>

inline constexpr int kImportExportSide = 100;  // Import and Export take at most 100 × 100
inline constexpr int kResponseSaveAsNew = 10;

// The "save-canvas" command: to the attached library file, or under a new name.
void save_canvas();
// True when the caller may replace or close the canvas: nothing unsaved, Discard, or a Save
// that went through. False when the user cancelled.
bool confirm_unsaved();
// The "load-canvas" command: a list of the library's canvases, one of which is loaded.
void load_canvas();
// The "open" command: the unsaved-changes prompt, a file chooser, then import_file.
void import_canvas();
// The "save" command: the size check, a file chooser, then export_file.
void export_canvas();

// Imports the canvas document at path into the window: refused when over 16,000,000 bytes
// (before reading), unreadable, not JSON, not an object, larger than 100 × 100 or refused by
// the reader, each with its message in error; the canvas is unchanged then. On success the
// canvas is detached from the library, becomes the baseline and is framed, persisted and shown.
bool import_file(const char *path, GError **error);
// False with the message when the canvas is larger than Export allows.
bool exportable(GError **error);
// Writes the canvas document to path ("Canvas saved." on the status line); false with the
// write error's message. The library attachment and the baseline do not change.
bool export_file(const char *path, GError **error);
// The modal warning "Could not <verb> canvas" with the message (or "Invalid document.").
void failure_dialog(const char *verb, const char *message);
