// Saved-pattern files: the compact JSON object a "save-pattern" writes and the two ways of
// reading one back (strictly for a card, loosely when its card is clicked).
#pragma once

#include <glib.h>

#include <string>

#include "engine.h"

inline constexpr int kMaxPatternSide = kMaxChartSide;  // rows, and cells per row, of a pattern
inline constexpr char kUnnamedPattern[] = "Saved pattern";

// Newly allocated (g_free) {"name","type":"pattern","rows","cols","grid"} text, compact; "cols"
// is the length of the first row, each grid row has its row's length.
char *saved_pattern_text(const char *name, const char *const *rows, int row_count);

// A pattern read back from its file.
struct SavedPattern {
  std::string name;
  PatternRows rows;
  int row_count = 0;
};

// The strict reading of a card: a JSON object whose "grid" holds 1 to 512 arrays of 1 to 512
// integers 0 or 1. The name is the "name" member, "" when it is not a string, "Saved pattern"
// when absent. False for anything else (the file gets no card).
bool read_saved_pattern(const char *path, SavedPattern *pattern);

// The lighter reading of a click: an object whose "grid" holds 1 to 512 elements; each array
// element becomes a row with 'O' for every number or boolean whose integer value is not zero,
// anything else an empty row. False when the file does not qualify.
bool read_pattern_rows(const char *path, PatternRows *rows, int *row_count);
