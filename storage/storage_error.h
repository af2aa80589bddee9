// The error domain of storage operations and the user-facing messages they report.
#pragma once

#include <glib.h>

#define STORAGE_ERROR (storage_error_quark())
GQuark storage_error_quark(void);

enum StorageError {
  STORAGE_ERROR_TOO_LARGE,   // a document over the size limit
  STORAGE_ERROR_DIMENSIONS,  // a document's window or native size is missing or out of range
  STORAGE_ERROR_INVALID,     // any other malformed or out-of-range document member
  STORAGE_ERROR_NOT_JSON,    // the text is not JSON
  STORAGE_ERROR_UNSAVABLE,   // the canvas would make a document that cannot be read back
  STORAGE_ERROR_WRITE,       // a file could not be written or put in place
  STORAGE_ERROR_PATTERN,     // a pattern text is malformed or over a reader limit
  STORAGE_ERROR_RULE,        // a pattern's rule or bounded grid is one the engine cannot run
};

inline constexpr char kMessageTooLarge[] = "Choose a Life file smaller than 16 MB.";
inline constexpr char kMessageDimensions[] =
    "Canvas dimensions are too large. Import a smaller canvas.";
inline constexpr char kMessageInvalid[] = "Invalid canvas dimensions, rules or cell data.";
inline constexpr char kMessageRenameFailed[] = "Could not finish saving the canvas.";
inline constexpr char kMessageDocumentTooLarge[] =
    "The canvas is too large to save: its Life file would exceed 16 MB.";
inline constexpr char kMessageCanvasTooLarge[] =
    "The canvas is too large: saved again, its Life file would exceed 16 MB.";
inline constexpr char kMessageTooManyCells[] =
    "The canvas has more than 1,000,000 live cells and cannot be saved.";
inline constexpr char kMessageCellsTooFar[] =
    "The canvas has cells more than 1,000,000,000 cells from the origin and cannot be saved.";
inline constexpr char kMessageSpeedOutOfRange[] =
    "The canvas speed must lie between 0.1 and 60 generations per second to be saved.";
inline constexpr char kMessageRuleOutOfRange[] =
    "The canvas rule is out of range and cannot be saved.";
inline constexpr char kMessageNameNotUtf8[] =
    "The canvas name is not valid UTF-8 text and cannot be saved.";
inline constexpr char kMessageGenerationLimit[] =
    "The canvas has reached the generation limit and cannot be saved.";
// Completed with where the text stops being JSON and why, e.g. "line 3, column 7: a comment".
inline constexpr char kMessageNotJsonPrefix[] = "The file is not valid JSON";
