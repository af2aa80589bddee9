// The clipboard text form of a block of cells: "life-pattern:" followed by a JSON array of row
// strings, top row first, 'O' alive and '.' dead. GLib and json-glib only, no widgets.
#pragma once

#include <string>

#include "engine.h"

inline constexpr char kPastePrefix[] = "life-pattern:";
inline constexpr int kMaxPasteRows = 512;
inline constexpr int kMaxPasteRowLength = 512;

// The clipboard text for the rows: the prefix and the array as compact JSON.
std::string copy_text(const char *const *rows, int row_count);

// The rows carried by a clipboard text (owned by the caller, null-terminated) with their
// number in *row_count, or null (and *row_count untouched) when the text is not a block in the
// clipboard form within the reader's limits; *too_large (when given) is set for a block in that
// form with more rows or longer rows than the limits. Any text is safe to pass.
PatternRows parse_paste(const char *text, int *row_count, bool *too_large = nullptr);
