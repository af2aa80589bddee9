// The built-in pattern table shown as cards in the sidebar's pattern library.
#pragma once

inline constexpr int kPatternMaxRows = 13;
inline constexpr int kPatternCount = 16;

// One built-in pattern: rows of 'O' (alive) and '.' (dead), top row first.
struct PatternDef {
  const char *name;
  const char *category;
  const char *tooltip;
  int row_count;
  const char *row_strings[kPatternMaxRows];  // slots at or beyond row_count are empty
};

// Index 1 ("Pulsar") is also the default board drawn at start-up.
extern const PatternDef patterns[kPatternCount];
